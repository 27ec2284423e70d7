/*
 * Runs optimize_fsrs and compute_optimal_retention by name through the real dispatcher and checks
 * the JSON they answer or the exact text of their refusal. Review rows travel in the arguments,
 * either as objects made from a simulated history or as plain arrays, so no database is involved.
 * Simulated histories use fixed seeds.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <string>

#include "command_host.h"
#include "review_history.h"
#include "scheduling/commands.h"
#include "scheduling/fsrs_params.h"

namespace qv {
namespace {

// The base constructor has already set up the pool and context when the commands are added to its
// table. No SQL facility is registered, so the tests here must pass "reviews" rather than "db".
struct Host : testing::CommandHost {
  Host() { register_scheduling_commands(table); }
};

Json rows_json(const std::vector<fsrs::ReviewLogRow>& rows) {
  Json out = Json::array();
  // An absent state or duration is sent as null; the key itself stays in the row.
  for (const auto& r : rows)
    out.push_back({{"item_id", r.item_id}, {"rating", r.rating}, {"elapsed_days", r.elapsed_days},
                   {"review", r.review}, {"state", r.state ? Json(*r.state) : Json()},
                   {"duration", r.duration ? Json(*r.duration) : Json()}});
  return out;
}

// n cards reviewed once each.
Json single_reviews(int n) {
  Json out = Json::array();
  // An array row is read by position, in the same order as the keys in rows_json: item, rating,
  // elapsed days, review time, state, duration. Each card has its own id, so none gets a second
  // review.
  for (int i = 0; i < n; ++i) out.push_back(Json::array({"card-" + std::to_string(i), 3, 0, 1.7e12 + i, "new", 1000}));
  return out;
}

const Json kDefaultList = Json(std::vector<double>(fsrs::kDefaultWeights.begin(), fsrs::kDefaultWeights.end()));

// The two cases sit on either side of the minimum of 100. With 99 rows the count itself is
// refused; with 100 it passes, but cards seen only once leave 0 samples after filtering, so the
// second check refuses.
TEST(SchedulingCommands, TooLittleHistoryIsRefusedWithItsCount) {
  Host host;
  struct Case {
    Json reviews;
    std::string text;
  } cases[] = {
      {single_reviews(99),
       "Not enough review data (99 reviews). You need at least 100 genuine reviews — keep studying and try again "
       "later."},
      {single_reviews(100),
       "Only 0 usable review samples after filtering. Review more cards across multiple days and try again."},
  };
  for (const Case& c : cases) {
    for (const auto& [name, extra] : {std::pair{"optimize_fsrs", Json{{"enableShortTerm", true}}},
                                      std::pair{"compute_optimal_retention", Json{{"parameters", Json::array()}}}}) {
      Json args = extra;
      args["reviews"] = c.reviews;
      const auto r = host.call(name, args);
      ASSERT_FALSE(r.ok()) << name;
      EXPECT_EQ(r.error(), c.text) << name;
    }
  }
}

TEST(SchedulingCommands, ArgumentsAreReadBeforeAnythingIsComputed) {
  Host host;
  // Three reviews are far too few, so getting the argument's error instead of the review count
  // shows which check comes first.
  const auto missing = host.call("optimize_fsrs", {{"reviews", single_reviews(3)}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `enableShortTerm` for command `optimize_fsrs`: command optimize_fsrs missing required key "
            "enableShortTerm");
  const auto bad = host.call("compute_optimal_retention", {{"reviews", single_reviews(3)}, {"parameters", {0.2, "x"}}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `parameters` for command `compute_optimal_retention`: invalid type: string \"x\", expected "
            "f32");
}

TEST(SchedulingCommands, OptimizeAnswersTwentyOneShortestFloats) {
  Host host;
  const Json reviews = rows_json(fsrs::fixtures::simulate_review_history({.cards = 300, .seed = 21}));
  for (bool short_term : {true, false}) {
    const auto r = host.call("optimize_fsrs", {{"reviews", reviews}, {"enableShortTerm", short_term}});
    ASSERT_TRUE(r.ok()) << r.error();
    const Json w = Json::parse(r->json);
    ASSERT_EQ(w.size(), 21u);
    const fsrs::Bounds bounds = fsrs::weight_bounds(short_term);
    // The reply is taken apart as text, without its brackets, because parsing it as JSON would
    // lose how each number was written.
    std::string text = r->json.substr(1, r->json.size() - 2);
    for (std::size_t i = 0; i < 21; ++i) {
      const std::string token = text.substr(0, text.find(','));
      // For the last number find gives npos, so the token is all that remains, and erase stops at
      // the end of the string although one character more is asked for.
      text.erase(0, token.size() + 1);
      float f = 0;
      std::from_chars(token.data(), token.data() + token.size(), f);
      char shortest[32];
      // Called without a precision, to_chars writes the shortest digits that read back as the same
      // float. A weight of 0.4f must appear as 0.4, not widened to a double as 0.4000000059604645.
      // The buffer is not terminated, so the string is built from its two ends.
      EXPECT_EQ(token, std::string(shortest, std::to_chars(shortest, shortest + 32, f).ptr)) << "w" << i;
      // Inside the range even as a float, so the page takes them unclipped.
      EXPECT_GE(f, bounds[i].lo) << "w" << i;
      EXPECT_LE(f, bounds[i].hi) << "w" << i;
    }
  }
}

TEST(SchedulingCommands, RetentionIsRecommendedWithinBoundsForAnyWeightList) {
  Host host;
  const Json reviews = rows_json(fsrs::fixtures::simulate_review_history({.cards = 200, .seed = 22}));
  auto recommend = [&](Json parameters) {
    return host.call("compute_optimal_retention", {{"reviews", reviews}, {"parameters", std::move(parameters)}});
  };
  const auto with_defaults = recommend(kDefaultList);
  ASSERT_TRUE(with_defaults.ok()) << with_defaults.error();
  const double r = Json::parse(with_defaults->json).get<double>();
  EXPECT_GE(r, 0.70);
  EXPECT_LE(r, 0.95);

  // An empty list means the default weights.
  const auto empty = recommend(Json::array());
  ASSERT_TRUE(empty.ok()) << empty.error();
  // The replies are compared as text, so the same input must give exactly the same result on both
  // runs.
  EXPECT_EQ(empty->json, with_defaults->json);

  // Older lists are converted; other lengths are refused.
  const Json fsrs45 = {0.4, 0.6, 2.4, 5.8, 4.93, 0.94, 0.86, 0.01, 1.49, 0.14, 0.94, 2.18, 0.05, 0.34, 1.26, 0.29, 2.61};
  const auto converted = recommend(fsrs45);
  ASSERT_TRUE(converted.ok()) << converted.error();
  const double c = Json::parse(converted->json).get<double>();
  EXPECT_GE(c, 0.70);
  EXPECT_LE(c, 0.95);
  // Dropping the last default weight leaves 20, a length that is neither the full list nor the 17
  // accepted above, so it must be refused rather than padded.
  Json twenty = kDefaultList;
  twenty.erase(twenty.end() - 1);
  const auto refused = recommend(twenty);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "CMRR simulation error: InvalidParameters");
}

}  // namespace
}  // namespace qv
