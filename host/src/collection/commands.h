#pragma once
#include "lib/command.h"

namespace qv {

// exec_atomic_batch.
void register_collection_commands(CommandTable& table);

}  // namespace qv
