#pragma once
#include "lib/command.h"

namespace qv {

// restore_backup, restore_from_external, export_collection_zip,
// stage_import_zip, commit_import.
void register_transfer_commands(CommandTable& table);

}  // namespace qv
