#pragma once
// Hands an address to the desktop's default handler for its scheme
// (g_app_info_launch_default_for_uri: never through a shell). Web pages and
// mail addresses only, plus one scheme the caller names: any other scheme
// could start an arbitrary handler.

#include <string>
#include <string_view>

#include <gio/gio.h>

#include "lib/result.h"

namespace qv::platform {

// True for http, https and mailto addresses, and for `extra_scheme` when
// given (schemes compared in ASCII lower case).
bool is_openable_uri(const std::string& uri, std::string_view extra_scheme = {});

// Starts the handler and returns without waiting for it to finish.
// Failure: step + ": " + the desktop's message.
Status launch_default_for_uri(const std::string& uri, const std::string& step, GAppLaunchContext* context = nullptr);

}  // namespace qv::platform
