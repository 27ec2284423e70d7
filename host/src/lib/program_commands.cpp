/*
 * Hands the one command table to nine program areas in turn, so that each adds its own commands.
 * assemble_host calls this last, when managed state and the platform facilities are already
 * registered.
 */
#include "backups/commands.h"
#include "capture/commands.h"
#include "collection/commands.h"
#include "lib/command.h"
#include "media/commands.h"
#include "obsidian/commands.h"
#include "reading/commands.h"
#include "scheduling/commands.h"
#include "shell/commands.h"
#include "stream_deck/commands.h"

namespace qv {

void register_program_commands(CommandTable& table) {
  register_shell_commands(table);
  register_media_commands(table);
  register_collection_commands(table);
  register_backups_commands(table);
  register_scheduling_commands(table);
  register_reading_commands(table);
  register_capture_commands(table);
  register_stream_deck_commands(table);
  register_obsidian_commands(table);
}

}  // namespace qv
