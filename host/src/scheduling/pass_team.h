#pragma once
// The helper threads of a run of passes (see ChunkPasses). Between passes
// they sleep on one futex, and a pass wakes them all in one call: a pool
// whose sleeping workers wake one another in turn left a pass's helpers
// starting a fifth of the way into it on a quiet machine, and a third of
// the way on a busy one. A thread watches for the next job for a moment
// after its last (the pause between passes is short), then sleeps; no
// thread is pinned to a core.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "scheduling/timed_wake.h"

namespace qv::fsrs {

class PassTeam {
 public:
  // Starts `size` threads (fewer when the system refuses more).
  explicit PassTeam(unsigned size);
  // Waits for the jobs still running, then stops the threads.
  ~PassTeam();
  PassTeam(const PassTeam&) = delete;
  PassTeam& operator=(const PassTeam&) = delete;

  std::size_t size() const { return threads_.size(); }
  // Has every thread run `job` once, as soon as it is free; returns at once.
  // A thread still busy with an earlier job runs only the latest one.
  void start(std::shared_ptr<const std::function<void()>> job);

 private:
  void member();

  std::mutex mutex_;
  std::shared_ptr<const std::function<void()>> job_;  // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  TimedWake generation_;                               // one more for each job, and for stopping
  std::vector<std::thread> threads_;
};

}  // namespace qv::fsrs
