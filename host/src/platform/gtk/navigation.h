#pragma once
// The page never leaves the app origin: a link to a web page opens in the
// system browser, any other navigation away is refused, and no new window
// is ever opened.

#include <webkit2/webkit2.h>

namespace qv::gtk {

void guard_navigation(WebKitWebView* view);

}  // namespace qv::gtk
