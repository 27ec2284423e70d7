#pragma once
// Host-to-page events. The window delivers them to the page; the test harness
// writes them as {"event":..., "payload":...} lines.

#include <string>

#include "lib/json.h"

namespace qv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Safe to call from any thread; never called while holding a lock that a
  // command needs.
  virtual void emit(const std::string& name, const Json& payload) = 0;
};

}  // namespace qv
