#pragma once
#include "lib/command.h"

namespace qv {

// optimize_fsrs and compute_optimal_retention: synchronous for the page,
// computed off the event loop.
void register_scheduling_commands(CommandTable& table);

}  // namespace qv
