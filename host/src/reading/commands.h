#pragma once
#include "lib/command.h"

namespace qv {

// fetch_url.
void register_reading_commands(CommandTable& table);

}  // namespace qv
