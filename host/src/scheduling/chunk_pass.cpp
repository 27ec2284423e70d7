#include "scheduling/chunk_pass.h"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>

#include "scheduling/pass_team.h"
#include "scheduling/timed_wake.h"

namespace qv::fsrs {

namespace {

using Clock = std::chrono::steady_clock;

// A chunk's state: not yet taken, being computed, its result being stored, done.
enum : std::uint8_t { kFree, kRunning, kStoring, kDone };

// A chunk is computed again once it has run this many times longer than the
// chunks finished so far took on average (and at least kMinBackupAge).
constexpr double kBackupFactor = 2.0;
constexpr auto kMinBackupAge = std::chrono::microseconds(200);

// How long a thread with nothing left to take watches for the pass's end
// before it sleeps.
constexpr auto kWatchBeforeSleep = std::chrono::microseconds(200);

std::int64_t now() { return Clock::now().time_since_epoch().count(); }

// As many threads as the data-parallel pool may use, the caller included:
// its size follows the processors the process may run on, and any limit
// set on the pool (tests run with one thread) holds here too.
unsigned helper_count() {
  const std::size_t limit = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const auto pool = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t threads = std::min(pool, limit);
  return static_cast<unsigned>(threads > 0 ? threads - 1 : 0);
}

double ms(std::int64_t ticks) { return std::chrono::duration<double, std::milli>(Clock::duration(ticks)).count(); }

}  // namespace

bool ChunkStop::requested() const { return state_.load(std::memory_order_relaxed) >= kStoring; }

bool ChunkClaim::take() {
  std::uint8_t expected = kRunning;
  taken_ = state_.compare_exchange_strong(expected, kStoring, std::memory_order_acquire);
  return taken_;
}

// The figures helpers add, possibly after their pass has ended.
struct ChunkPasses::Tally {
  std::atomic<std::size_t> helpers{0}, late_helpers{0}, backups{0}, backups_won{0};
  std::atomic<std::int64_t> helper_start_ticks{0};
  // Kept by the calling thread only.
  ChunkPassStats caller;
};

struct ChunkPasses::Pass {
  std::size_t n = 0;
  Work work;
  std::shared_ptr<Tally> tally;
  std::int64_t began = now();
  std::atomic<std::size_t> next{0};
  std::unique_ptr<std::atomic<std::uint8_t>[]> state;
  std::unique_ptr<std::atomic<std::int64_t>[]> started;  // steady-clock ticks when first taken
  std::unique_ptr<std::atomic<bool>[]> backed_up;
  std::atomic<std::int64_t> finished_ticks{0};  // total time of the chunks done
  TimedWake done;

  Pass(std::size_t count, Work w, std::shared_ptr<Tally> t)
      : n(count),
        work(std::move(w)),
        tally(std::move(t)),
        state(new std::atomic<std::uint8_t>[count]),
        started(new std::atomic<std::int64_t>[count]),
        backed_up(new std::atomic<bool>[count]) {
    for (std::size_t i = 0; i < n; ++i) {
      state[i].store(kFree, std::memory_order_relaxed);
      started[i].store(0, std::memory_order_relaxed);
      backed_up[i].store(false, std::memory_order_relaxed);
    }
  }

  // Computes chunk i, started at `since`; the first run to finish stores its result.
  void compute(std::size_t i, std::int64_t since, bool backup) {
    ChunkClaim claim(state[i]);
    work(i, ChunkStop(state[i]), claim);
    if (!claim.taken()) return;
    if (backup) tally->backups_won.fetch_add(1, std::memory_order_relaxed);
    finished_ticks.fetch_add(now() - since, std::memory_order_relaxed);
    state[i].store(kDone, std::memory_order_release);
    done.add_one(static_cast<std::uint32_t>(n));
  }

  // Takes the chunks nobody has taken yet, in order.
  void take_fresh() {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      const std::int64_t t = now();
      started[i].store(t, std::memory_order_relaxed);
      state[i].store(kRunning, std::memory_order_release);  // after its start time
      compute(i, t, false);
    }
  }

  // How long a chunk may run before it is computed again.
  std::int64_t backup_age() const {
    const std::size_t finished = done.load();
    const std::int64_t min_age = std::chrono::duration_cast<Clock::duration>(kMinBackupAge).count();
    if (finished == 0) return min_age;
    const double mean = static_cast<double>(finished_ticks.load(std::memory_order_relaxed)) / finished;
    return std::max(min_age, static_cast<std::int64_t>(kBackupFactor * mean));
  }

  // Computes again one chunk that has run too long and returns 0; else the
  // ticks until the next running chunk is due (the backup age when none is).
  std::int64_t back_up_one() {
    const std::int64_t t = now(), age = backup_age();
    std::int64_t wait = age;
    for (std::size_t i = 0; i < n; ++i) {
      if (state[i].load(std::memory_order_acquire) != kRunning || backed_up[i].load(std::memory_order_relaxed))
        continue;
      const std::int64_t ran = t - started[i].load(std::memory_order_relaxed);
      if (ran < age) {
        wait = std::min(wait, age - ran);
        continue;
      }
      if (backed_up[i].exchange(true, std::memory_order_relaxed)) continue;
      tally->backups.fetch_add(1, std::memory_order_relaxed);
      compute(i, now(), true);  // timed on its own, so a held-up run does not stretch the typical time
      return 0;
    }
    return std::max<std::int64_t>(wait, 1);
  }

  // Waits for the rest, computing again any chunk held up; in between it
  // watches for a moment (most passes end within it, and a wake-up costs
  // tens of microseconds a thread), then sleeps until the last result comes
  // in or the next chunk is due.
  void finish() {
    const std::int64_t watch_until =
        now() + std::chrono::duration_cast<Clock::duration>(kWatchBeforeSleep).count();
    for (;;) {
      const std::uint32_t seen = done.load();
      if (seen == n) return;
      const std::int64_t wait = back_up_one();
      if (wait == 0) continue;
      if (now() < watch_until) {
        for (int i = 0; i < 64 && done.load() == seen; ++i) spin_pause();
        continue;
      }
      done.sleep_while(seen, Clock::duration(wait));
    }
  }
};

ChunkPasses::ChunkPasses() = default;

// The team's threads finish what they run before they stop.
ChunkPasses::~ChunkPasses() = default;

ChunkPassStats ChunkPasses::stats() const {
  if (!tally_) return {};
  ChunkPassStats s = tally_->caller;
  s.helpers = tally_->helpers.load();
  s.late_helpers = tally_->late_helpers.load();
  s.backups = tally_->backups.load();
  s.backups_won = tally_->backups_won.load();
  s.helper_start_ms = ms(tally_->helper_start_ticks.load());
  return s;
}

void ChunkPasses::run_erased(std::size_t n, Work work) {
  if (n == 0) return;
  if (!tally_) tally_ = std::make_shared<Tally>();
  auto pass = std::make_shared<Pass>(n, std::move(work), tally_);
  if (!team_) team_ = std::make_unique<PassTeam>(helper_count());
  if (n > 1 && team_->size() > 0)
    team_->start(std::make_shared<const std::function<void()>>([pass] {
      Tally& tally = *pass->tally;
      tally.helpers.fetch_add(1, std::memory_order_relaxed);
      tally.helper_start_ticks.fetch_add(now() - pass->began, std::memory_order_relaxed);
      if (pass->next.load(std::memory_order_relaxed) > pass->n / 4)
        tally.late_helpers.fetch_add(1, std::memory_order_relaxed);
      pass->take_fresh();
      // Staying until the pass ends, the helper is awake when the next one
      // starts (see PassTeam).
      pass->finish();
    }));
  pass->take_fresh();
  const std::int64_t all_taken = now();
  pass->finish();
  const std::int64_t end = now();
  ChunkPassStats& s = tally_->caller;
  ++s.passes;
  s.chunks += n;
  s.wall_ms += ms(end - pass->began);
  s.tail_ms += ms(end - all_taken);
  s.worst_pass_ms = std::max(s.worst_pass_ms, ms(end - pass->began));
  s.worst_tail_ms = std::max(s.worst_tail_ms, ms(end - all_taken));
}

}  // namespace qv::fsrs
