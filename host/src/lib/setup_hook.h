#pragma once
// The setup hook: runs once when the application is built, after every
// plugin is in place and before the page starts. It migrates a collection
// left by an earlier version of the program; in the release smoke-test mode
// it does nothing. A failure stops start-up, and since nothing is marked
// done the next start tries again.

#include "lib/result.h"

namespace qv {

// Fails with "legacy collection migration failed: <cause>".
Status run_setup_hook();

}  // namespace qv
