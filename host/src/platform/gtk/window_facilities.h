#pragma once
// The window commands the page's title bar and frame call: minimise,
// maximise, close, drag, resize, full screen, focus. They act on the window
// "main" and run on the main thread.

#include "lib/command.h"

namespace qv::gtk {

void register_window_facilities(CommandTable& table);

}  // namespace qv::gtk
