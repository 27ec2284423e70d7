#pragma once
// The application's generated context: its identity, the window list and
// the check that the page's assets are compiled in. Built once at start-up
// on a thread with an 8 MiB stack.

#include <string>

namespace qv::gtk {

struct WindowConfig {
  std::string label;
  std::string title;
  int width;
  int height;
  bool decorated;
  bool resizable;
};

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string start_page;
  WindowConfig main_window;
};

// Throws when the program was built without the page's assets.
AppContext create_app_context();

// Runs create_app_context on a dedicated thread with an 8 MiB stack and
// joins it. Stops the process with "unable to create thread with 8MiB stack"
// when the thread cannot be made, and with status 101 and one line on
// standard error when creation fails on it.
AppContext create_app_context_on_big_stack();

}  // namespace qv::gtk
