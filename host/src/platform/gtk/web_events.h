#pragma once
// Host events to the page: window.__qvHostEvent(name, payloadJsonText), run
// in the page's world from the main loop. Emitting is safe from any thread.

#include <webkit2/webkit2.h>

#include "lib/events.h"

namespace qv::gtk {

class WebViewEvents : public EventSink {
 public:
  WebViewEvents();
  ~WebViewEvents() override;
  WebViewEvents(const WebViewEvents&) = delete;
  WebViewEvents& operator=(const WebViewEvents&) = delete;

  // The view events go to; events before it exists are dropped.
  void attach(WebKitWebView* view);
  void emit(const std::string& name, const Json& payload) override;

 private:
  GWeakRef view_;
};

}  // namespace qv::gtk
