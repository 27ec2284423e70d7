#pragma once
// One pass of a computation over numbered chunks on a team of threads,
// tolerant of threads that lose their core: a chunk is claimed once, but
// when its thread has not finished it well after the typical chunk time (on
// a busy machine the thread waits for its core), an idle thread computes it
// again and the first result in is kept. The pass ends when every chunk has
// a result, without waiting for a thread that is still held up; such a
// thread gives up at its next check. A chunk's result never depends on the
// thread that made it, so the results are always the same.
//
// The calling thread sleeps while the last chunks finish instead of
// yielding in a loop: on a machine with more runnable threads than cores, a
// yielding waiter keeps taking turns from the very threads it waits for.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qv::fsrs {

class PassTeam;

// Tells a running computation whether its result is still wanted.
class ChunkStop {
 public:
  explicit ChunkStop(const std::atomic<std::uint8_t>& state) : state_(state) {}
  bool requested() const;

 private:
  const std::atomic<std::uint8_t>& state_;
};

// Lets the run that finishes a chunk first store its result.
class ChunkClaim {
 public:
  explicit ChunkClaim(std::atomic<std::uint8_t>& state) : state_(state) {}
  // True for the first run to ask; that run then stores its result.
  bool take();
  bool taken() const { return taken_; }

 private:
  std::atomic<std::uint8_t>& state_;
  bool taken_ = false;
};

// Where the time of a run of passes went, summed over its passes: what a
// benchmark prints to tell a slow machine from a slow pass.
struct ChunkPassStats {
  std::size_t passes = 0;
  std::size_t chunks = 0;
  std::size_t helpers = 0;        // helper tasks started
  std::size_t backups = 0;        // chunks computed a second time
  std::size_t backups_won = 0;    // of those, the ones whose second run finished first
  std::size_t late_helpers = 0;   // helpers that began after the caller had taken a quarter of the chunks
  double wall_ms = 0;             // from each pass's start to its last result
  double tail_ms = 0;             // the caller's wait after every chunk was taken
  double helper_start_ms = 0;     // summed delay from a pass's start to each helper's first chunk
  double worst_pass_ms = 0;
  double worst_tail_ms = 0;
};

// Runs passes, and outlives the threads still busy with earlier ones: the
// destructor waits for them, so what a pass reads must outlive this object.
class ChunkPasses {
 public:
  ChunkPasses();
  ~ChunkPasses();
  ChunkPasses(const ChunkPasses&) = delete;
  ChunkPasses& operator=(const ChunkPasses&) = delete;

  // Calls `compute(i, out, stop)` for each i < n until every chunk has a
  // result; `compute` returns false when it stopped early (its `out` is then
  // dropped). Returns the results in chunk order.
  template <class Result>
  std::vector<Result> run(std::size_t n, std::function<bool(std::size_t, Result&, const ChunkStop&)> compute) {
    auto results = std::make_shared<std::vector<Result>>(n);
    run_erased(n, [results, compute = std::move(compute)](std::size_t i, const ChunkStop& stop, ChunkClaim& claim) {
      Result out{};
      if (!compute(i, out, stop)) return;
      if (claim.take()) (*results)[i] = std::move(out);
    });
    return std::move(*results);
  }

  // The passes run so far. Helpers still busy with an earlier pass may add
  // to the helper figures later.
  ChunkPassStats stats() const;

 private:
  struct Pass;
  struct Tally;
  // `work(i, stop, claim)` computes chunk i and, when `claim.take()` says
  // its result is the first in, stores it.
  using Work = std::function<void(std::size_t, const ChunkStop&, ChunkClaim&)>;
  void run_erased(std::size_t n, Work work);
  std::shared_ptr<Tally> tally_;
  std::unique_ptr<PassTeam> team_;  // made at the first pass
};

}  // namespace qv::fsrs
