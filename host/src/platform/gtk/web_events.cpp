#include "platform/gtk/web_events.h"

#include <memory>
#include <string>

#include "platform/gtk/main_thread.h"

namespace qv::gtk {

WebViewEvents::WebViewEvents() { g_weak_ref_init(&view_, nullptr); }

WebViewEvents::~WebViewEvents() { g_weak_ref_clear(&view_); }

void WebViewEvents::attach(WebKitWebView* view) { g_weak_ref_set(&view_, view); }

void WebViewEvents::emit(const std::string& name, const Json& payload) {
  // Both arguments travel as JSON string literals: the page parses the
  // payload itself, and no text can break out of the call.
  constexpr auto lenient = Json::error_handler_t::replace;
  std::string script = "window.__qvHostEvent && window.__qvHostEvent(" + Json(name).dump(-1, ' ', false, lenient) +
                       "," + Json(payload.dump(-1, ' ', false, lenient)).dump() + ")";
  post_to_main([this, script = std::move(script)] {
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    g_object_unref(view);
  });
}

}  // namespace qv::gtk
