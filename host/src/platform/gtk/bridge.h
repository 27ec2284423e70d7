#pragma once
// The page's way to call host commands. A script-message handler with reply,
// "quorvale", lives in a private script world that only the bridge script
// shares; the bridge is injected into the top frame of app documents only,
// so neither the page's own scripts nor any frame can reach the handler
// except through the bridge's checked window messages:
//   page -> window: {__qv:"call", id, cmd, args}
//   window -> page: {__qv:"reply", id, ok:<JSON text>} | {__qv:"reply", id, err:<text>}

#include <webkit2/webkit2.h>

#include "lib/dispatcher.h"

namespace qv::gtk {

inline constexpr const char* kBridgeWorld = "quorvale-bridge";
inline constexpr const char* kBridgeHandler = "quorvale";

// Registers the handler and the bridge script on `manager`; calls go to
// `dispatcher`, which must outlive the web view.
void install_bridge(WebKitUserContentManager* manager, const Dispatcher& dispatcher);

}  // namespace qv::gtk
