#include "scheduling/pass_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "scheduling/timed_wake.h"

namespace qv::fsrs {
namespace {

using namespace std::chrono_literals;

// Every member runs a started job once, on threads of its own, and runs the
// next job as well; the team stops after the jobs still running end.
TEST(PassTeam, EveryMemberRunsEachJobAndTheLastOneEndsBeforeTheTeamStops) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> runs{0}, finished_last{0};
  {
    PassTeam team(3);
    ASSERT_EQ(team.size(), 3u);
    auto count = [&](int job) {
      return std::make_shared<const std::function<void()>>([&, job] {
        {
          std::lock_guard lock(mutex);
          seen.insert(std::this_thread::get_id());
        }
        runs.fetch_add(1);
        if (job == 2) {
          std::this_thread::sleep_for(50ms);
          finished_last.fetch_add(1);
        }
      });
    };
    team.start(count(1));
    for (auto give_up = std::chrono::steady_clock::now() + 10s; runs.load() < 3;) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "a member never ran the job";
      std::this_thread::sleep_for(1ms);
    }
    team.start(count(2));
    for (auto give_up = std::chrono::steady_clock::now() + 10s; runs.load() < 6;) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "a member never ran the second job";
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(runs.load(), 6);
  EXPECT_EQ(finished_last.load(), 3);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
}

// A sleeper wakes when the count reaches the mark, long before its limit;
// without a change it sleeps about its limit, and not at all when the count
// has already moved on.
TEST(TimedWake, WakesAtTheMarkOrAfterTheLimit) {
  TimedWake wake;
  auto t0 = std::chrono::steady_clock::now();
  std::thread adder([&] {
    std::this_thread::sleep_for(20ms);
    wake.add_one(2);
    wake.add_one(2);
  });
  while (wake.load() < 2) wake.sleep_while(wake.load(), 20s);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  adder.join();

  t0 = std::chrono::steady_clock::now();
  wake.sleep_while(2, 30ms);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 15ms);

  t0 = std::chrono::steady_clock::now();
  wake.sleep_while(1, 20s);  // the count is 2 already
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
}  // namespace qv::fsrs
