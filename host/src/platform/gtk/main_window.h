#pragma once
// The window "main" and its web view, as the window facilities reach them.
// Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qv::gtk {

struct MainWindow {
  GtkWindow* window = nullptr;  // null before the app is built and after it closed
  WebKitWebView* view = nullptr;
  // The last mouse press on the page: moving and resizing the window start
  // from it, since the page asks only after its own handler ran.
  struct Press {
    bool valid = false;
    guint button = 1;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  } last_press;
  bool relaunch_requested = false;
};

MainWindow& main_window();

// Brings the window forward: un-minimises it, then gives it focus. A missing
// window is ignored (a second launch may arrive before the window exists).
void focus_main_window();

}  // namespace qv::gtk
