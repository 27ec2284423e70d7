#pragma once
// Hands work to the GLib main loop (the window's thread). Replies and events
// reach the web view only from there.

#include <functional>

#include "lib/command.h"

namespace qv::gtk {

// Remembers the calling thread as the main thread; call once at start-up.
void mark_main_thread();
bool on_main_thread();

// Runs `fn` on the main loop soon (g_idle_add_full), from any thread.
void post_to_main(std::function<void()> fn);

// For worker threads: runs `start` on the main loop and waits until it calls
// the completion it is given (for instance when a dialog is answered). Fails
// with "window closed" when the main loop ends first.
using Completion = std::function<void(Result<Reply>)>;
Result<Reply> await_on_main(std::function<void(Completion)> start);

// Said once the main loop has returned, so waiting workers give up.
void mark_main_loop_ended();

}  // namespace qv::gtk
