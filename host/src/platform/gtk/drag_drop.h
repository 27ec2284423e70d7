#pragma once
// Files dragged onto the web view: the page gets their real paths through
// the host event "quorvale://drag-drop" {type: "enter"|"over"|"drop"|"leave",
// paths, position: {x, y}}. Only drags that carry files are reported; the
// web view still handles every drag itself.

#include <webkit2/webkit2.h>

#include "lib/events.h"

namespace qv::gtk {

void watch_file_drops(WebKitWebView* view, EventSink& events);

}  // namespace qv::gtk
