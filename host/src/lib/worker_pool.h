#pragma once
// Fixed pool of worker threads for asynchronous commands and blocking work.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// Threads of the query lane: a few suffice, since each database file has one
// connection that serialises its statements anyway.
inline constexpr unsigned kQueryLaneThreads = 4;

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);  // 0: sized from the machine
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qv
