#pragma once
// Start-up of the program with its window: single instance, setup hook,
// plugins, schemes, dispatcher, application context, window "main", then the
// main loop until the window closes. Returns the process's exit status.

namespace qv {

int run(int argc, char** argv);

}  // namespace qv
