/*
 * Builds the record of identity, version, start page and main window used at start-up, after a
 * lookup shows that the page's index is among the registered resources. The big-stack entry runs
 * that same builder on a joinable pthread and takes the result, or the failure's text, back
 * through a struct on its own stack. A failure there ends the process, so a caller that gets
 * control back holds a complete context.
 */
#include "platform/gtk/app_context.h"

#include <gio/gio.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include "platform/schemes/app_origin.h"
#include "platform/paths.h"

namespace qv::gtk {

AppContext create_app_context() {
  // Only existence matters here, so size, flags and error are passed as null.
  if (!g_resources_get_info("/app/index.html", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
    throw std::runtime_error("the page's assets are not compiled in (no /app/index.html)");
  return AppContext{
      platform::kAppIdentifier,
      "Quorvale",
      QV_VERSION,
      std::string(platform::kAppOrigin) + "/index.html",
      WindowConfig{"main", "Quorvale", 1280, 800, false, true},
  };
}

AppContext create_app_context_on_big_stack() {
  struct Work {
    std::optional<AppContext> context;
    std::string panic;
  } work;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  // 8u << 20 is 8 * 1048576 = 8388608 bytes. If the size is refused, && skips pthread_create, and
  // both failures share the exit with status 1.
  const bool made = pthread_attr_setstacksize(&attr, 8u << 20) == 0 && pthread_create(
                                                                           &thread, &attr,
                                                                           [](void* p) -> void* {
                                                                             auto* w = static_cast<Work*>(p);
                                                                             // An exception leaving a thread's start function
                                                                             // would terminate the process without the message
                                                                             // below. Caught here, it leaves `context` empty,
                                                                             // which the caller takes as failure.
                                                                             try {
                                                                               w->context = create_app_context();
                                                                             } catch (const std::exception& e) {
                                                                               w->panic = e.what();
                                                                             } catch (...) {
                                                                               w->panic = "unknown failure";
                                                                             }
                                                                             return nullptr;
                                                                           },
                                                                           &work) == 0;
  pthread_attr_destroy(&attr);
  if (!made) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(1);
  }
  // Joining first makes the thread's writes to `work` visible and keeps this frame alive while the
  // thread uses it.
  pthread_join(thread, nullptr);
  if (!work.context) {
    std::fprintf(stderr, "the generated application context panicked during creation: %s\n", work.panic.c_str());
    std::exit(101);
  }
  return std::move(*work.context);
}

}  // namespace qv::gtk
