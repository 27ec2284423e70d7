#include "backups/commands.h"
#include "collection/commands.h"
#include "lib/command.h"

namespace qv {

void register_program_commands(CommandTable& table) {
  register_collection_commands(table);
  register_backups_commands(table);
}

}  // namespace qv
