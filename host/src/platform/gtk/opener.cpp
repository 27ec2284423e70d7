/*
 * Both commands and open_url end in one launch of the system's default handler, with errors passed
 * back as a Status. Addresses are first held to the openable schemes; paths must be absolute and
 * exist, and are then turned into file URIs.
 */
#include "platform/gtk/opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/uri_launcher.h"

namespace qv::gtk {

namespace {

Status launch_uri(const char* uri, const std::string& step) {
  GdkAppLaunchContext* context = nullptr;
  // Without a default display the context stays null and the launch goes ahead without one.
  if (GdkDisplay* display = gdk_display_get_default()) context = gdk_display_get_app_launch_context(display);
  Status st = platform::launch_default_for_uri(uri, step, context ? G_APP_LAUNCH_CONTEXT(context) : nullptr);
  if (context) g_object_unref(context);
  return st;
}

}  // namespace

bool is_openable_url(const std::string& url) { return platform::is_openable_uri(url); }

Status open_url(const std::string& url) {
  if (!is_openable_url(url)) return fail("open url: only http, https and mailto addresses open: " + url);
  return launch_uri(url.c_str(), "open url");
}

void register_opener_facilities(CommandTable& table) {
  table.add({"opener_open_url", CommandKind::Sync, [](const Args& a, HostContext&) -> Result<Reply> {
               auto url = a.string("url");
               if (!url) return url.failure();
               if (Status st = open_url(*url); !st) return st.failure();
               return Reply::null();
             }});
  table.add({"opener_open_path", CommandKind::Sync, [](const Args& a, HostContext&) -> Result<Reply> {
               auto path = a.string("path");
               if (!path) return path.failure();
               if (!g_path_is_absolute(path->c_str())) return fail("open path: not an absolute path: " + *path);
               if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) return fail("open path: no such file: " + *path);
               g_autoptr(GFile) file = g_file_new_for_path(path->c_str());
               // Also escapes the path, so a file named "a b.pdf" ends as "a%20b.pdf". The result
               // goes straight to launch_uri because open_url takes only http, https and mailto.
               g_autofree char* uri = g_file_get_uri(file);
               if (Status st = launch_uri(uri, "open path"); !st) return st.failure();
               return Reply::null();
             }});
}

}  // namespace qv::gtk
