#pragma once
// Starts a detached thread: the bridge never joins its threads, each ends by
// itself. The failure is the system's text.

#include <system_error>
#include <thread>
#include <utility>

#include "lib/os_error.h"
#include "lib/result.h"

namespace qv::stream_deck {

template <class F>
Status start_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(os_error_text(e.code()));
  }
}

}  // namespace qv::stream_deck
