// The FSRS commands reading the review log themselves: the same answers as
// for the rows the page would hand over, and clear refusals.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "command_host.h"
#include "media/temp_folder.h"
#include "platform/sql_facility.h"
#include "review_history.h"
#include "scheduling/collection_review_log.h"
#include "scheduling/commands.h"

namespace qv {
namespace {

const std::string kDb = "sqlite:collection.db";

// The collection's review log with its covering index, in a temporary data folder.
struct Host : testing::CommandHost {
  testing::TempFolder root;
  Host() {
    setenv("XDG_DATA_HOME", root.path().c_str(), 1);
    platform::register_sql_facility(table, context);
    register_scheduling_commands(table);
  }
  Json sql(const std::string& cmd, const std::string& query, Json values = Json::array()) {
    auto r = call(cmd, {{"db", kDb}, {"query", query}, {"values", std::move(values)}});
    EXPECT_TRUE(r.ok()) << query << ": " << r.error();
    return r.ok() ? Json::parse(r->json) : Json();
  }
  void open_log() {
    ASSERT_TRUE(call("sql_load", {{"db", kDb}}).ok());
    sql("sql_execute",
        "CREATE TABLE review_log (id TEXT PRIMARY KEY, item_id TEXT NOT NULL DEFAULT '', rating INTEGER NOT NULL "
        "DEFAULT 0, state TEXT NOT NULL DEFAULT '', elapsed_days REAL, review INTEGER NOT NULL DEFAULT 0, duration "
        "INTEGER)");
    sql("sql_execute", "CREATE TABLE items (id TEXT PRIMARY KEY)");
    sql("sql_execute",
        "CREATE INDEX idx_reviewlog_item_review ON review_log(item_id, review, rating, elapsed_days, state, duration)");
  }
  void insert(const std::vector<fsrs::ReviewLogRow>& rows) {
    sql("sql_execute", "BEGIN");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& r = rows[i];
      sql("sql_execute", "INSERT INTO review_log(id, item_id, rating, elapsed_days, review, state, duration) "
                         "VALUES($1, $2, $3, $4, $5, $6, $7)",
          {"r" + std::to_string(i), r.item_id, r.rating, r.elapsed_days, r.review, r.state ? Json(*r.state) : Json(),
           r.duration ? Json(*r.duration) : Json()});
    }
    sql("sql_execute", "COMMIT");
  }
  // The rows as the page hands them over: its select, as they come.
  Json page_rows() { return sql("sql_select", fsrs::kOptimizerRowsSql); }
};

std::vector<fsrs::ReviewLogRow> shuffled_history() {
  auto rows = fsrs::fixtures::simulate_review_history({.cards = 400, .days = 200, .seed = 5});
  std::shuffle(rows.begin(), rows.end(), std::mt19937(3));
  return rows;
}

TEST(CollectionReviewLog, AnswersAsForTheRowsThePageHandsOver) {
  Host host;
  host.open_log();
  host.insert(shuffled_history());
  // Enough items, most without reviews, that the log is read in several ranges.
  host.sql("sql_execute",
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
           "INSERT INTO items(id) SELECT 'card-' || i FROM n");
  // A review without elapsed days is left out on both paths.
  host.sql("sql_execute", "INSERT INTO review_log(id, item_id, rating, review) VALUES('x', 'card-0', 1, 5)");
  const Json rows = host.page_rows();

  for (bool short_term : {true, false}) {
    const auto given = host.call("optimize_fsrs", {{"reviews", rows}, {"enableShortTerm", short_term}});
    const auto read = host.call("optimize_fsrs", {{"db", kDb}, {"enableShortTerm", short_term}});
    ASSERT_TRUE(given.ok()) << given.error();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->json, given->json);
  }
  const Json parameters = Json::parse(host.call("optimize_fsrs", {{"db", kDb}, {"enableShortTerm", true}})->json);
  const auto given = host.call("compute_optimal_retention", {{"reviews", rows}, {"parameters", parameters}});
  const auto read = host.call("compute_optimal_retention", {{"db", kDb}, {"parameters", parameters}});
  ASSERT_TRUE(given.ok()) << given.error();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->json, given->json);

  // A row that cannot be read is named by its place in the whole log, in
  // whichever range it lies.
  const std::size_t last = rows.size() - 1;
  host.sql("sql_execute", "UPDATE review_log SET rating = 'good' WHERE item_id = $1 AND review = $2",
           {rows[last]["item_id"], rows[last]["review"]});
  const auto refused = host.call("optimize_fsrs", {{"db", kDb}, {"enableShortTerm", true}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Unreadable review log: rating is text, expected an unsigned 32-bit integer in row " + std::to_string(last));
}

TEST(CollectionReviewLog, RefusesWhatItCannotRead) {
  Host host;
  host.open_log();
  struct Case {
    const char* name;
    const char* setup;  // run on the loaded collection first
    Json args;
    std::string text;
  } cases[] = {
      {"too few reviews", "INSERT INTO review_log(id, item_id, rating, elapsed_days, review) VALUES('a', 'c', 3, 0, 1)",
       {{"db", kDb}},
       "Not enough review data (1 reviews). You need at least 100 genuine reviews — keep studying and try again "
       "later."},
      {"a rating that is not a number", "UPDATE review_log SET rating = 'good'", {{"db", kDb}},
       "Unreadable review log: rating is text, expected an unsigned 32-bit integer in row 0"},
      {"a collection not loaded", "", {{"db", "sqlite:collection-dev.db"}},
       "database sqlite:collection-dev.db is not loaded"},
      {"an address that is not text", "", {{"db", 7}},
       "invalid args `db` for command `optimize_fsrs`: invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cases) {
    if (*c.setup) host.sql("sql_execute", c.setup);
    Json args = c.args;
    args["enableShortTerm"] = true;
    const auto r = host.call("optimize_fsrs", args);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
  }

  // A staged import is loaded for the page's checks, but is foreign until
  // committed: the host reads nothing from it on its own.
  const std::string staged = "sqlite:import-staging/collection.db";
  std::filesystem::create_directories(host.root.path() / "com.quorvale.app/import-staging");
  ASSERT_TRUE(sql::Connection::open(host.root.path() / "com.quorvale.app/import-staging/collection.db", {.create = true}));
  ASSERT_TRUE(host.call("sql_load", {{"db", staged}}).ok());
  const auto r = host.call("compute_optimal_retention", {{"db", staged}, {"parameters", Json::array()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "database sqlite:import-staging/collection.db is not a collection");
}

}  // namespace
}  // namespace qv
