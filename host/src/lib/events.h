#pragma once
// Host-to-page events. The window delivers them to the page; the test harness
// writes them as {"event":..., "payload":...} lines.

#include <string>

#include "lib/json.h"

namespace qv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Hands the event on for delivery and returns at once: it only posts,
  // never waits (for the page, the main loop or a lock of the caller's), so
  // it is safe from any thread and also while the caller holds a lock; the
  // Stream Deck bridge announces a command under its own lock. Returns
  // whether a page is attached to receive it (false: the event is dropped).
  virtual bool emit(const std::string& name, const Json& payload) = 0;
};

}  // namespace qv
