#pragma once
#include "lib/command.h"

namespace qv {

// exec_atomic_batch, factory_reset, factory_reset_including_backups.
void register_collection_commands(CommandTable& table);

}  // namespace qv
