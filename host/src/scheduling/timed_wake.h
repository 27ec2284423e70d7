#pragma once
// A counter that a thread can sleep on until it reaches a mark or a time
// has passed, without spinning (a futex): the waiter gives its core to the
// threads it waits for.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace qv::fsrs {

// One step of a short busy wait: tells the processor that this thread only
// watches memory, so that a sibling hardware thread runs faster meanwhile.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class TimedWake {
 public:
  std::uint32_t load() const { return count_.load(std::memory_order_acquire); }
  // Adds one; wakes the sleepers when the count reaches `mark`. Returns the new count.
  std::uint32_t add_one(std::uint32_t mark);
  // Sleeps while the count is still `seen`, at most `limit`. May wake early.
  void sleep_while(std::uint32_t seen, std::chrono::nanoseconds limit) const;

 private:
  std::atomic<std::uint32_t> count_{0};
};

}  // namespace qv::fsrs
