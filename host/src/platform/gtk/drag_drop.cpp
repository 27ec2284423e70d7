#include "platform/gtk/drag_drop.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/schemes/asset_scheme.h"

namespace qv::gtk {

namespace {

constexpr const char* kEvent = "quorvale://drag-drop";

struct DropWatch {
  EventSink* events;
  bool entered = false;
  // The drag whose drop waits for its file list. A weak pointer: it clears
  // itself when that drag ends, so a drop that never brought files (web
  // links) does not make the next file drag count as dropped on arrival.
  GdkDragContext* dropping = nullptr;
  guint pending_leave = 0;
  std::vector<std::string> paths;
  int x = 0;
  int y = 0;
};

bool offers_files(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

void emit(DropWatch* w, const char* type) {
  Json paths = Json::array();
  for (const auto& p : w->paths) paths.push_back(p);
  w->events->emit(kEvent, {{"type", type}, {"paths", paths}, {"position", {{"x", w->x}, {"y", w->y}}}});
}

void set_dropping(DropWatch* w, GdkDragContext* context) {
  if (w->dropping) g_object_remove_weak_pointer(G_OBJECT(w->dropping), reinterpret_cast<gpointer*>(&w->dropping));
  w->dropping = context;
  if (context) g_object_add_weak_pointer(G_OBJECT(context), reinterpret_cast<gpointer*>(&w->dropping));
}

void cancel_pending_leave(DropWatch* w) {
  if (w->pending_leave) g_source_remove(w->pending_leave);
  w->pending_leave = 0;
}

// Files the user hands to the program may be read through asset URLs.
void finish_drop(DropWatch* w) {
  for (const auto& p : w->paths) platform::asset_scope().allow(p);
  emit(w, "drop");
  set_dropping(w, nullptr);
  w->entered = false;
  w->paths.clear();
}

// The watch for a pointer event of a drag that carries files, with the
// pointer's place noted; nullptr for other drags.
DropWatch* file_drag_at(gpointer data, GdkDragContext* context, gint x, gint y) {
  if (!offers_files(context)) return nullptr;
  auto* w = static_cast<DropWatch*>(data);
  cancel_pending_leave(w);
  w->x = x;
  w->y = y;
  return w;
}

gboolean on_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  DropWatch* w = file_drag_at(data, context, x, y);
  if (!w) return FALSE;
  // "enter" goes out once the paths are known (when the web view fetched the
  // drag's data); until then there is nothing to say.
  if (w->entered) emit(w, "over");
  return FALSE;
}

// The web view asks for the drag's data itself; we read the file list as it
// passes by.
void on_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint,
             gpointer data) {
  auto* w = static_cast<DropWatch*>(data);
  if (!offers_files(context) || gtk_selection_data_get_length(selection) < 0) return;
  if (gtk_selection_data_get_target(selection) != gdk_atom_intern_static_string("text/uri-list")) return;
  gchar** uris = gtk_selection_data_get_uris(selection);
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** u = uris; *u; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  if (paths.empty()) return;
  w->paths = std::move(paths);
  if (!w->entered) {
    w->entered = true;
    emit(w, "enter");
  }
  if (w->dropping == context) finish_drop(w);
}

// GTK sends "leave" also right before a drop; it only counts when no drop
// follows in the same turn of the loop.
void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* w = static_cast<DropWatch*>(data);
  if (!w->entered) return;
  cancel_pending_leave(w);
  w->pending_leave = g_idle_add(
      [](gpointer d) -> gboolean {
        auto* watch = static_cast<DropWatch*>(d);
        watch->pending_leave = 0;
        if (watch->entered && !watch->dropping) {
          emit(watch, "leave");
          watch->entered = false;
          watch->paths.clear();
        }
        return G_SOURCE_REMOVE;
      },
      w);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  DropWatch* w = file_drag_at(data, context, x, y);
  if (!w) return FALSE;
  set_dropping(w, context);
  // Without the list yet, "drop" goes out when the web view's request for
  // the drag's data is answered.
  if (w->entered) finish_drop(w);
  return FALSE;
}

}  // namespace

void watch_file_drops(WebKitWebView* view, EventSink& events) {
  auto* watch = new DropWatch();
  watch->events = &events;
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), watch);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), watch);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), watch);
  g_object_set_data_full(G_OBJECT(view), "qv-drop-watch", watch, [](gpointer d) {
    auto* w = static_cast<DropWatch*>(d);
    if (w->pending_leave) g_source_remove(w->pending_leave);
    set_dropping(w, nullptr);
    delete w;
  });
}

}  // namespace qv::gtk
