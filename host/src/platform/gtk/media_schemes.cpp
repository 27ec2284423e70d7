#include "platform/gtk/media_schemes.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/program_host.h"
#include "platform/schemes/loopback_address.h"
#include "platform/schemes/loopback_media.h"

namespace qv::gtk {

namespace {

// Adds `item` to the `separator`-joined list in the variable `name`, first
// or last, unless the list holds it already.
void add_to_list(const char* name, const std::string& item, char separator, bool first) {
  const char* current = g_getenv(name);
  std::string list = current ? current : "";
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(separator, at), list.size());
    if (list.compare(at, end - at, item) == 0) return;
    at = end + 1;
  }
  if (list.empty())
    list = item;
  else
    list = first ? item + separator + list : list + separator + item;
  g_setenv(name, list.c_str(), TRUE);
}

// gstreamer-1.0/ beside the executable, or empty when it cannot be told.
std::string plugin_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (exe.parent_path() / "gstreamer-1.0").string();
}

}  // namespace

void enable_media_on_file_schemes() {
  static std::unique_ptr<platform::LoopbackMediaServer> server;
  auto bound = platform::LoopbackMediaServer::bind(file_schemes());
  if (!bound) {
    std::fprintf(stderr, "media of the file schemes will not play: %s\n", bound.error().c_str());
    return;
  }
  g_setenv(platform::kMediaLoopbackVariable, (*bound)->base_url().c_str(), TRUE);
  if (const std::string folder = plugin_folder(); !folder.empty()) {
    // GStreamer reads the versioned variable alone when it is set.
    const char* var = g_getenv("GST_PLUGIN_PATH_1_0") ? "GST_PLUGIN_PATH_1_0" : "GST_PLUGIN_PATH";
    add_to_list(var, folder, G_SEARCHPATH_SEPARATOR, true);
  }
  add_to_list("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", "pdffile", ',', false);
  add_to_list("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", "asset", ',', false);
  server = std::move(*bound);
  server->serve();
}

}  // namespace qv::gtk
