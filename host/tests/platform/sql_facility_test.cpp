/*
 * Runs statements on one shared SqlFacility from four threads while the test's own thread closes
 * and reopens the database 2000 times. Errors are expected during the gaps, so their texts are
 * collected and judged after the threads have ended.
 */
#include "platform/sql_facility.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/temp_folder.h"

namespace {

using qv::Json;
using qv::platform::SqlFacility;
using qv::testing::TempFolder;

// Statements that race a close either run on the open connection or are
// told that the database is not loaded; they never reach a closed one.
TEST(SqlFacility, StatementsRacingACloseSeeTheDatabaseAsNotLoaded) {
  TempFolder root;
  setenv("XDG_DATA_HOME", root.path().c_str(), 1);
  const std::string db = "sqlite:collection.db";
  SqlFacility facility;
  ASSERT_TRUE(facility.load(db).ok());
  ASSERT_TRUE(facility.execute(db, "CREATE TABLE t(a)", Json::array()).ok());

  std::atomic<bool> stop{false};
  std::mutex mu;
  std::set<std::string> failures;
  // Called from the four threads, hence the lock; the set keeps one copy of each text however
  // often it occurs.
  auto record = [&](const std::string& text) {
    std::lock_guard lock(mu);
    failures.insert(text);
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      while (!stop) {
        // Odd threads go through select and even ones through execute, so both entry points meet
        // the close.
        auto r = t % 2 ? facility.select(db, "SELECT a FROM t LIMIT 1", Json::array())
                       : facility.execute(db, "SELECT 1", Json::array());
        if (!r) record(r.error());
      }
    });
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(facility.close(db).ok());
    ASSERT_TRUE(facility.load(db).ok());
  }
  stop = true;
  for (auto& c : callers) c.join();
  // No failures at all also passes, since how the threads interleave is left to chance.
  for (const auto& text : failures) EXPECT_EQ(text, "database sqlite:collection.db is not loaded");
}

}  // namespace
