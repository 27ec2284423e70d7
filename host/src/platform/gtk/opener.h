#pragma once
// Opening addresses and files with the system's default handlers
// (g_app_info_launch_default_for_uri; never through a shell). Web pages and
// mail addresses only: other address schemes could start arbitrary handlers.

#include <string>

#include "lib/command.h"

namespace qv::gtk {

// True for http, https and mailto addresses.
bool is_openable_url(const std::string& url);

// Opens an http(s) or mailto address in the system's handler.
Status open_url(const std::string& url);

// opener_open_url {url}, opener_open_path {path}.
void register_opener_facilities(CommandTable& table);

}  // namespace qv::gtk
