#pragma once
#include "lib/command.h"

namespace qv {

// append_diagnostic_log, read_diagnostic_log.
void register_shell_commands(CommandTable& table);

}  // namespace qv
