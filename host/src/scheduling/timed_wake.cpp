#include "scheduling/timed_wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace qv::fsrs {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is the atomic's own storage");

namespace {

std::uint32_t* word(const std::atomic<std::uint32_t>& a) {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&a));
}

}  // namespace

std::uint32_t TimedWake::add_one(std::uint32_t mark) {
  const std::uint32_t now = count_.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (now == mark) ::syscall(SYS_futex, word(count_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  return now;
}

void TimedWake::sleep_while(std::uint32_t seen, std::chrono::nanoseconds limit) const {
  if (limit.count() <= 0) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
  const timespec ts{static_cast<time_t>(seconds.count()), static_cast<long>((limit - seconds).count())};
  // Returns at once when the count has already moved on; an interruption or
  // a timeout just ends the sleep, as the caller looks again either way.
  ::syscall(SYS_futex, word(count_), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
}

}  // namespace qv::fsrs
