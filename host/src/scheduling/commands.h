#pragma once
#include "lib/command.h"

namespace qv {

// optimize_fsrs and compute_optimal_retention: synchronous for the page,
// computed off the event loop. The review history is the `reviews` argument,
// or the review log of the loaded collection that `db` names, read by the
// host on a read-only connection of its own.
void register_scheduling_commands(CommandTable& table);

}  // namespace qv
