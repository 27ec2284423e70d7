/*
 * Decides by scheme which addresses may be opened and passes an address to GIO; launching does not
 * check the scheme, so callers ask is_openable_uri first.
 */
#include "platform/uri_launcher.h"

namespace qv::platform {

bool is_openable_uri(const std::string& uri, std::string_view extra_scheme) {
  g_autofree char* scheme = g_uri_parse_scheme(uri.c_str());
  if (!scheme) return false;
  g_autofree char* lower = g_ascii_strdown(scheme, -1);
  const std::string_view s = lower;
  // Only the address's scheme was lowered, so extra_scheme must already be in lower case to match.
  return s == "http" || s == "https" || s == "mailto" || (!extra_scheme.empty() && s == extra_scheme);
}

Status launch_default_for_uri(const std::string& uri, const std::string& step, GAppLaunchContext* context) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) return {};
  std::string text = step + ": " + (error ? error->message : "cannot launch");
  g_clear_error(&error);
  return fail(text);
}

}  // namespace qv::platform
