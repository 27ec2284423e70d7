#pragma once
#include "lib/command.h"

namespace qv {

// get_backup_path, finalize_backup, finalize_backup_uncompressed,
// list_backups, prune_backups, the media mirror commands (mirror_media_file,
// sync_media_mirror_for_snapshot, sync_media_mirror), the external
// folder's mirror_backups_to and list_external_backups, and the transfer
// commands (transfer_commands.h).
void register_backups_commands(CommandTable& table);

}  // namespace qv
