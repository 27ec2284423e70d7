#include "scheduling/chunk_pass.h"

#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qv::fsrs {

namespace {

using Clock = std::chrono::steady_clock;

// A chunk's state: not yet taken, being computed, its result being stored, done.
enum : std::uint8_t { kFree, kRunning, kStoring, kDone };

// A chunk is computed again once it has run this many times longer than the
// chunks finished so far took on average (and at least kMinBackupAge).
constexpr double kBackupFactor = 2.0;
constexpr auto kMinBackupAge = std::chrono::microseconds(200);

}  // namespace

bool ChunkStop::requested() const { return state_.load(std::memory_order_relaxed) >= kStoring; }

bool ChunkClaim::take() {
  std::uint8_t expected = kRunning;
  taken_ = state_.compare_exchange_strong(expected, kStoring, std::memory_order_acquire);
  return taken_;
}

struct ChunkPasses::Pass {
  std::size_t n = 0;
  Work work;
  std::atomic<std::size_t> next{0};
  std::unique_ptr<std::atomic<std::uint8_t>[]> state;
  std::unique_ptr<std::atomic<std::int64_t>[]> started;  // steady-clock ticks when first taken
  std::unique_ptr<std::atomic<bool>[]> backed_up;
  std::atomic<std::int64_t> finished_ticks{0};  // total time of the chunks done
  std::atomic<std::size_t> done{0};

  explicit Pass(std::size_t count, Work w)
      : n(count),
        work(std::move(w)),
        state(new std::atomic<std::uint8_t>[count]),
        started(new std::atomic<std::int64_t>[count]),
        backed_up(new std::atomic<bool>[count]) {
    for (std::size_t i = 0; i < n; ++i) {
      state[i].store(kFree, std::memory_order_relaxed);
      started[i].store(0, std::memory_order_relaxed);
      backed_up[i].store(false, std::memory_order_relaxed);
    }
  }

  static std::int64_t now() { return Clock::now().time_since_epoch().count(); }

  // Computes chunk i, started at `since`; the first run to finish stores its result.
  void compute(std::size_t i, std::int64_t since) {
    ChunkClaim claim(state[i]);
    work(i, ChunkStop(state[i]), claim);
    if (!claim.taken()) return;
    finished_ticks.fetch_add(now() - since, std::memory_order_relaxed);
    state[i].store(kDone, std::memory_order_release);
    done.fetch_add(1, std::memory_order_acq_rel);
  }

  // Takes the chunks nobody has taken yet, in order.
  void take_fresh() {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      const std::int64_t t = now();
      started[i].store(t, std::memory_order_relaxed);
      state[i].store(kRunning, std::memory_order_release);  // after its start time
      compute(i, t);
    }
  }

  // How long a chunk may run before it is computed again.
  std::int64_t backup_age() const {
    const std::size_t finished = done.load(std::memory_order_acquire);
    const std::int64_t min_age = std::chrono::duration_cast<Clock::duration>(kMinBackupAge).count();
    if (finished == 0) return min_age;
    const double mean = static_cast<double>(finished_ticks.load(std::memory_order_relaxed)) / finished;
    return std::max(min_age, static_cast<std::int64_t>(kBackupFactor * mean));
  }

  // Computes again one chunk that has run too long; false when there is none.
  bool back_up_one() {
    const std::int64_t t = now(), age = backup_age();
    for (std::size_t i = 0; i < n; ++i) {
      if (state[i].load(std::memory_order_acquire) != kRunning || backed_up[i].load(std::memory_order_relaxed))
        continue;
      if (t - started[i].load(std::memory_order_relaxed) < age) continue;
      if (backed_up[i].exchange(true, std::memory_order_relaxed)) continue;
      compute(i, now());  // timed on its own, so a held-up run does not stretch the typical time
      return true;
    }
    return false;
  }

  bool finished() const { return done.load(std::memory_order_acquire) == n; }
};

ChunkPasses::~ChunkPasses() { group_.wait(); }

void ChunkPasses::run_erased(std::size_t n, Work work) {
  if (n == 0) return;
  auto pass = std::make_shared<Pass>(n, std::move(work));
  const int helpers = std::max(0, std::min(tbb::this_task_arena::max_concurrency(), static_cast<int>(n)) - 1);
  for (int h = 0; h < helpers; ++h)
    group_.run([pass] {
      pass->take_fresh();
      // A helper that ran out of chunks backs up those held up, then leaves.
      while (!pass->finished() && pass->back_up_one()) {
      }
    });
  pass->take_fresh();
  // This thread waits for the rest, computing again any chunk held up. It
  // yields instead of sleeping: the wait is the short tail of a pass, and on
  // a busy machine a sleeping thread may wait long for a core once woken.
  while (!pass->finished())
    if (!pass->back_up_one()) std::this_thread::yield();
}

}  // namespace qv::fsrs
