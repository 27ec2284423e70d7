#pragma once
// What a command body may reach besides its arguments: the event sink, the
// worker pool, the query lane and the managed state that subsystems register once by type.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "lib/events.h"
#include "lib/worker_pool.h"

namespace qv {

class StateRegistry {
 public:
  // Registers the one instance of T; a second registration of T is ignored.
  template <class T>
  void put(std::shared_ptr<T> state) {
    std::lock_guard lock(mu_);
    items_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }

  // The registered instance of T, or nullptr.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::any> items_;
};

struct HostContext {
  EventSink* events = nullptr;
  WorkerPool* pool = nullptr;
  // Page queries run here, apart from the pool, so that exports, imports,
  // backups and stalled fetches never keep a select waiting.
  WorkerPool* queries = nullptr;
  StateRegistry state;
};

}  // namespace qv
