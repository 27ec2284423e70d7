#pragma once
#include "lib/command.h"

namespace qv {

// get_backup_path, finalize_backup, finalize_backup_uncompressed,
// list_backups, prune_backups, mirror_media_file, and the transfer commands
// (transfer_commands.h).
void register_backups_commands(CommandTable& table);

}  // namespace qv
