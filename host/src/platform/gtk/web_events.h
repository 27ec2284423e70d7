#pragma once
// Host events to the page: window.__qvHostEvent(name, payloadJsonText), run
// in the page's world from the main loop. Emitting only posts to the main
// loop, so it is safe from any thread and never waits.

#include <webkit2/webkit2.h>

#include <atomic>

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
  // False (and the event dropped) while no view is attached.
  bool emit(const std::string& name, const Json& payload) override;

 private:
  static void on_view_gone(gpointer self, GObject* view);

  GWeakRef view_;
  // Whether a view is attached, readable from any thread without taking a
  // reference to the view (dropping that reference off the main thread
  // could finalise the view there).
  std::atomic<bool> attached_{false};
};

}  // namespace qv::gtk
