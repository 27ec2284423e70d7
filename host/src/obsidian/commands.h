#pragma once
// The vault commands: obsidian_discover_vaults, obsidian_scan_vault,
// obsidian_read_note, obsidian_insert_eid, obsidian_start_watcher,
// obsidian_stop_watcher and obsidian_open_uri, all asynchronous.

#include "lib/command.h"

namespace qv {

// Registers ObsidianWatcherState with the context's event sink.
void register_obsidian_state(HostContext& context);

void register_obsidian_commands(CommandTable& table);

}  // namespace qv
