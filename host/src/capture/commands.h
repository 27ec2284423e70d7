#pragma once
#include "lib/command.h"

namespace qv {

// walk_dir: the file list of a folder chosen or dropped for import.
void register_capture_commands(CommandTable& table);

}  // namespace qv
