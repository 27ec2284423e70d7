#pragma once
// The web context and the page's web view: schemes, the command bridge,
// events, drops, navigation guard. With `automation` (the program was started
// by WebKitWebDriver with --automation) the context accepts automation
// sessions and hands them this view; otherwise automation stays off.

#include <webkit2/webkit2.h>

#include <filesystem>

#include "lib/dispatcher.h"
#include "lib/worker_pool.h"
#include "platform/gtk/web_events.h"

namespace qv::gtk {

struct WebViewSetup {
  const Dispatcher* dispatcher;
  WorkerPool* pool;
  WebViewEvents* events;
  bool automation;
  // Where the web view keeps the page's storage (local storage, caches).
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
};

// The view draws without compositing (there is no GPU to gain from), so
// WebKit's DMA-BUF renderer, whose start-up brings up EGL and Mesa in every
// process of ours before the page can load, is never used: it is switched off
// unless the environment already decides. Call before any thread starts and
// before the web context exists; the web processes inherit it.
void skip_unused_gpu_renderer();

// A new view, floating (the window takes it), already loading the page.
WebKitWebView* create_web_view(const WebViewSetup& setup);

}  // namespace qv::gtk
