#include "scheduling/chunk_pass.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::fsrs {
namespace {

// A thread that stops making progress mid-chunk (as one that lost its core
// on a busy machine) does not hold the pass up: another thread computes its
// chunk, the pass ends with every result, and the held-up run is told to
// stop and its result dropped.
TEST(ChunkPasses, AHeldUpChunkIsComputedAgainAndThePassDoesNotWaitForIt) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 4);
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> held{false}, told_to_stop{false};
  std::atomic<int> runs_of_held{-1};
  std::atomic<int> held_chunk{-1};
  {
    ChunkPasses passes;
    const auto results = passes.run<long>(32, [&](std::size_t i, long& out, const ChunkStop& stop) {
      if (static_cast<int>(i) == held_chunk.load()) runs_of_held.fetch_add(1);
      bool expected = false;
      if (std::this_thread::get_id() != caller && held.compare_exchange_strong(expected, true)) {
        held_chunk = static_cast<int>(i);
        runs_of_held = 1;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop.requested() && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        told_to_stop = stop.requested();
        out = -1;  // what a stopped run leaves must never be kept
        return !told_to_stop;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      out = static_cast<long>(i * i);
      return true;
    });
    ASSERT_EQ(results.size(), 32u);
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], static_cast<long>(i * i)) << i;
    ASSERT_TRUE(held.load()) << "no helper thread ran a chunk";
    EXPECT_EQ(runs_of_held.load(), 2);
    // The figures a benchmark prints count the held-up chunk as computed
    // again, its second run as the one kept, and the caller's wait for it.
    const ChunkPassStats stats = passes.stats();
    EXPECT_EQ(stats.passes, 1u);
    EXPECT_EQ(stats.chunks, 32u);
    EXPECT_GE(stats.backups, 1u);
    EXPECT_GE(stats.backups_won, 1u);
    EXPECT_GE(stats.helpers, 1u);
    EXPECT_GT(stats.wall_ms, 0.0);
    EXPECT_LE(stats.tail_ms, stats.wall_ms);
  }
  // The held-up run has finished once the passes are gone.
  EXPECT_TRUE(told_to_stop.load());
}

// A limit set on the data-parallel pool holds for the passes' own threads:
// with one thread, the caller computes every chunk and no helper starts.
TEST(ChunkPasses, ALimitOnThePoolHoldsForThePasses) {
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const auto caller = std::this_thread::get_id();
  ChunkPasses passes;
  for (int pass = 0; pass < 3; ++pass) {
    std::atomic<int> elsewhere{0};
    const auto results = passes.run<int>(16, [&](std::size_t i, int& out, const ChunkStop&) {
      if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
      out = static_cast<int>(i) + 1;
      return true;
    });
    ASSERT_EQ(results.size(), 16u);
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], static_cast<int>(i) + 1);
    EXPECT_EQ(elsewhere.load(), 0);
  }
  EXPECT_EQ(passes.stats().helpers, 0u);
  EXPECT_EQ(passes.stats().passes, 3u);
}

TEST(ChunkPasses, NoChunksIsAnEmptyPass) {
  ChunkPasses passes;
  EXPECT_TRUE(passes.run<int>(0, [](std::size_t, int&, const ChunkStop&) { return true; }).empty());
}

}  // namespace
}  // namespace qv::fsrs
