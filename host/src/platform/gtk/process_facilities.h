#pragma once
// process_relaunch: ends the main loop; start-up then gives up the
// single-instance lock and executes the program anew (/proc/self/exe).

#include "lib/command.h"

namespace qv::gtk {

void register_process_facilities(CommandTable& table);

}  // namespace qv::gtk
