/*
 * Lets threads send events to the page without holding the view. attach sets a weak reference and
 * a flag; emit tests the flag, builds a script and posts it, and the posted task takes a strong
 * reference on the main loop for as long as it needs the view.
 */
#include "platform/gtk/web_events.h"

#include <memory>
#include <string>

#include "platform/gtk/main_thread.h"

namespace qv::gtk {

WebViewEvents::WebViewEvents() { g_weak_ref_init(&view_, nullptr); }

WebViewEvents::~WebViewEvents() {
  if (auto* view = g_weak_ref_get(&view_)) {
    // Otherwise a view that outlives this object would call on_view_gone with a dangling pointer.
    g_object_weak_unref(G_OBJECT(view), on_view_gone, this);
    g_object_unref(view);
  }
  g_weak_ref_clear(&view_);
}

void WebViewEvents::on_view_gone(gpointer self, GObject*) {
  static_cast<WebViewEvents*>(self)->attached_ = false;
}

void WebViewEvents::attach(WebKitWebView* view) {
  g_weak_ref_set(&view_, view);
  if (view) g_object_weak_ref(G_OBJECT(view), on_view_gone, this);
  attached_ = view != nullptr;
}

bool WebViewEvents::emit(const std::string& name, const Json& payload) {
  if (!attached_) return false;
  // Both arguments travel as JSON string literals: the page parses the
  // payload itself, and no text can break out of the call.
  constexpr auto lenient = Json::error_handler_t::replace;
  // The payload is dumped twice: {"n":1} becomes text, then the string literal "{\"n\":1}".
  // Invalid UTF-8 is replaced instead of throwing.
  std::string script = "window.__qvHostEvent && window.__qvHostEvent(" + Json(name).dump(-1, ' ', false, lenient) +
                       "," + Json(payload.dump(-1, ' ', false, lenient)).dump() + ")";
  post_to_main([this, script = std::move(script)] {
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    // The view may have gone after emit returned true.
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    g_object_unref(view);
  });
  return true;
}

}  // namespace qv::gtk
