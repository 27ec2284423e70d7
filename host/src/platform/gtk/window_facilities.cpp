/*
 * Turns the page's window commands into GTK calls on the one window held in main_window(). Each
 * command is registered through add_window_command, whose wrapper looks the window up afresh on
 * every call and passes it to a small action, so no action has to handle a null window. Actions
 * that change the window answer null once the request is made, and the two queries answer a
 * boolean. Drags take their starting point from the press recorded in the same shared state, and
 * focus requests go through present().
 */
#include "platform/gtk/window_facilities.h"

#include <gdk/gdkx.h>

#include <string>
#include <utility>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/main_window.h"

namespace qv::gtk {

namespace {

Result<GtkWindow*> window_or_fail() {
  GtkWindow* w = main_window().window;
  if (!w) return fail("window main not found");
  return w;
}

// The GdkWindow exists only once the widget is realized; until then any state reads as not set.
bool has_state(GtkWindow* w, GdkWindowState state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

// A server time stamp lets the window manager accept the focus request
// (a request stamped "now" is taken as focus stealing by some managers).
guint32 user_time(GtkWindow* w) {
#ifdef GDK_WINDOWING_X11
  // The server time call is valid only for X11 windows, so the backend is checked at run time too.
  // On Wayland, or before the window is realized, GDK_CURRENT_TIME is used.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
#endif
  return GDK_CURRENT_TIME;
}

void present(GtkWindow* w) { gtk_window_present_with_time(w, user_time(w)); }

// Where a move or resize starts: the last press on the page, else the
// pointer's position now.
MainWindow::Press drag_origin(GtkWindow* w) {
  // This is a copy, so filling in the pointer position below leaves the recorded press untouched.
  // Button and time keep the record's values even when the press is not valid.
  MainWindow::Press p = main_window().last_press;
  if (p.valid) return p;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w)));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_device_get_position(pointer, nullptr, &p.x_root, &p.y_root);
  return p;
}

struct EdgeName {
  const char* name;
  GdkWindowEdge edge;
};
// Names are compared exactly, so a corner must put north or south first: "north-east" matches,
// "east-north" is refused.
constexpr EdgeName kEdges[] = {
    {"north", GDK_WINDOW_EDGE_NORTH},
    {"south", GDK_WINDOW_EDGE_SOUTH},
    {"east", GDK_WINDOW_EDGE_EAST},
    {"west", GDK_WINDOW_EDGE_WEST},
    {"north-east", GDK_WINDOW_EDGE_NORTH_EAST},
    {"north-west", GDK_WINDOW_EDGE_NORTH_WEST},
    {"south-east", GDK_WINDOW_EDGE_SOUTH_EAST},
    {"south-west", GDK_WINDOW_EDGE_SOUTH_WEST},
};

using WindowAction = Result<Reply> (*)(GtkWindow*, const Args&);

// Actions are plain function pointers, so the lambdas registered below must capture nothing; the
// wrapper copies the pointer and stays usable after registration.
void add_window_command(CommandTable& table, const char* name, WindowAction action) {
  table.add({name, CommandKind::Sync, [action](const Args& a, HostContext&) -> Result<Reply> {
               auto w = window_or_fail();
               if (!w) return w.failure();
               return action(*w, a);
             }});
}

}  // namespace

MainWindow& main_window() {
  static MainWindow instance;
  return instance;
}

// Unlike window_set_focus, this ignores a missing window and explicitly restores a minimised one
// before asking for focus.
void focus_main_window() {
  GtkWindow* w = main_window().window;
  if (!w) return;
  gtk_window_deiconify(w);
  present(w);
}

void register_window_facilities(CommandTable& table) {
  add_window_command(table, "window_minimize", [](GtkWindow* w, const Args&) -> Result<Reply> {
    gtk_window_iconify(w);
    return Reply::null();
  });
  add_window_command(table, "window_toggle_maximize", [](GtkWindow* w, const Args&) -> Result<Reply> {
    // Both calls are requests to the window manager, so window_is_maximized may still give the old
    // state right afterwards.
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
    return Reply::null();
  });
  add_window_command(table, "window_is_maximized", [](GtkWindow* w, const Args&) -> Result<Reply> {
    return Reply::of(static_cast<bool>(gtk_window_is_maximized(w)));
  });
  add_window_command(table, "window_close", [](GtkWindow* w, const Args&) -> Result<Reply> {
    // Closed from the loop, so that this call's answer still reaches the page.
    post_to_main([] {
      // Looked up again because the window may be gone by the time the loop runs this.
      if (GtkWindow* win = main_window().window) gtk_window_close(win);
    });
    return Reply::null();
  });
  add_window_command(table, "window_start_dragging", [](GtkWindow* w, const Args&) -> Result<Reply> {
    const MainWindow::Press p = drag_origin(w);
    gtk_window_begin_move_drag(w, static_cast<gint>(p.button), p.x_root, p.y_root, p.time);
    return Reply::null();
  });
  add_window_command(table, "window_start_resize_dragging", [](GtkWindow* w, const Args& a) -> Result<Reply> {
    auto edge = a.string("edge");
    if (!edge) return edge.failure();
    for (const auto& e : kEdges) {
      if (*edge != e.name) continue;
      const MainWindow::Press p = drag_origin(w);
      gtk_window_begin_resize_drag(w, e.edge, static_cast<gint>(p.button), p.x_root, p.y_root, p.time);
      return Reply::null();
    }
    return a.invalid("edge", "unknown window edge `" + *edge + "`");
  });
  add_window_command(table, "window_is_fullscreen", [](GtkWindow* w, const Args&) -> Result<Reply> {
    // GTK 3 has no getter for full screen, so the state is read from GDK.
    return Reply::of(has_state(w, GDK_WINDOW_STATE_FULLSCREEN));
  });
  add_window_command(table, "window_set_fullscreen", [](GtkWindow* w, const Args& a) -> Result<Reply> {
    auto on = a.boolean("fullscreen");
    if (!on) return on.failure();
    if (*on)
      gtk_window_fullscreen(w);
    else
      gtk_window_unfullscreen(w);
    return Reply::null();
  });
  add_window_command(table, "window_unminimize", [](GtkWindow* w, const Args&) -> Result<Reply> {
    gtk_window_deiconify(w);
    return Reply::null();
  });
  add_window_command(table, "window_set_focus", [](GtkWindow* w, const Args&) -> Result<Reply> {
    present(w);
    return Reply::null();
  });
}

}  // namespace qv::gtk
