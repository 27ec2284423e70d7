/*
 * Tests the stages that lead from review rows to a recommended retention. Rows are cleaned and
 * sorted by simulator_history, and a SimulatorConfig is derived from that history and its day
 * cutoff. simulate_reviews then plays a config out for given weights, and optimal_retention
 * searches for a target. The simulator and search tests start from a default config, so they do
 * not depend on the history stages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "review_history.h"
#include "scheduling/optimal_retention.h"
#include "scheduling/review_simulator.h"
#include "scheduling/simulator_history.h"

namespace qv::fsrs {
namespace {

// Elapsed days are fixed at 0, so these tests rest on the review time alone. A null `state` gives
// a row without one.
ReviewLogRow row(std::string card, std::uint32_t rating, double review, const char* state,
                 std::optional<double> duration) {
  return {std::move(card), rating, 0, review, state ? std::optional<std::string>(state) : std::nullopt, duration};
}

TEST(SimulatorHistory, NumbersCardsAndSortsByCardThenTime) {
  const std::vector<ReviewLogRow> rows = {
      row("b", 3, 5000, "review", 1500.9),
      row("a", 0, 9000, "relearning", -3),
      row("b", 7, 1000, nullptr, 5e12),
      row("a", 2, std::nan(""), "learning", std::nullopt),
      row("c", 4, 1e300, "new", 0),
  };
  const auto h = simulator_history(rows);
  ASSERT_EQ(h.size(), 5u);
  // b was seen first, so it is card 0.
  EXPECT_EQ(h[0].card, 0u);
  // Rating 7 comes down to 4, and a row without a state counts as Learning.
  EXPECT_EQ(h[0].review_ms, 1000);
  EXPECT_EQ(h[0].button, 4u);
  // 5e12 does not fit in 32 bits, so it must stop at the largest value instead of wrapping.
  EXPECT_EQ(h[0].taken_ms, 4294967295u);
  EXPECT_EQ(h[0].kind, ReviewKind::Learning);
  EXPECT_EQ(h[1].review_ms, 5000);
  EXPECT_EQ(h[1].taken_ms, 1500u);
  EXPECT_EQ(h[1].kind, ReviewKind::Review);
  // a: NaN time reads as 0 and sorts first.
  EXPECT_EQ(h[2].card, 1u);
  EXPECT_EQ(h[2].review_ms, 0);
  EXPECT_EQ(h[2].taken_ms, 0u);
  EXPECT_EQ(h[3].button, 1u);
  EXPECT_EQ(h[3].taken_ms, 0u);
  EXPECT_EQ(h[3].kind, ReviewKind::Relearning);
  EXPECT_EQ(h[4].card, 2u);
  // 1e300 is beyond the 64-bit range, where a plain cast would be undefined, so the time must be
  // limited before it is converted.
  EXPECT_EQ(h[4].review_ms, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(h[4].kind, ReviewKind::Learning);

  // The latest review, at 86400.999 seconds, gives 86401, the next whole second, so that review
  // still lies before the cutoff.
  EXPECT_EQ(history_day_cutoff(simulator_history({row("a", 3, 86400999.0, nullptr, 0), row("a", 3, 5, nullptr, 0)})),
            86401);
}

TEST(SimulatorConfig, LearnsTheLearnersHabitsAndKeepsDefaultsWhereItHasNone) {
  // Every card: first Good with one 10-minute step rated Good, 20 s each;
  // then one review a day later, recalled with Easy in 4 s.
  std::vector<ReviewLogRow> rows;
  for (int c = 0; c < 400; ++c) {
    const std::string id = "c" + std::to_string(c);
    const double t0 = 1.7e12 + c * 60000.0;
    rows.push_back(row(id, 3, t0, "new", 20000));
    rows.push_back(row(id, 3, t0 + 600000, "learning", 20000));
    rows.push_back(row(id, 4, t0 + 86400000, "review", 4000));
  }
  const auto h = simulator_history(rows);
  const SimulatorConfig c = simulator_config_from_history(h, history_day_cutoff(h));
  const SimulatorConfig defaults;
  // Indexed by rating less one, so place 2 is Good.
  EXPECT_GT(c.first_rating_prob[2], 0.95);
  // Recalled reviews have no place for Again, so index 2 means Easy here, while review_costs below
  // keeps all four ratings and has Easy at 3.
  EXPECT_GT(c.review_rating_prob[2], 0.95);
  // Two answers of 20,000 ms each make 40 seconds for the first session.
  EXPECT_NEAR(c.learn_costs[2], 40.0, 1.0);
  // One answer follows the first rating on the same day, hence a length of 1.
  EXPECT_NEAR(c.first_session_lens[2], 1.0, 0.05);
  EXPECT_NEAR(c.first_rating_offsets[2], 0.0, 0.05);
  EXPECT_NEAR(c.review_costs[3], 4.0, 0.2);
  // Nothing was said about lapses or Again-first cards.
  EXPECT_EQ(c.review_costs[0], defaults.review_costs[0]);
  // No card began with Again, so the default must come back exactly, not merely close to it.
  EXPECT_EQ(c.learn_costs[0], defaults.learn_costs[0]);
  EXPECT_EQ(c.forget_session_len, defaults.forget_session_len);

  // Without recorded durations the costs stay the defaults.
  for (auto& r : rows) r.duration.reset();
  const auto h2 = simulator_history(rows);
  EXPECT_EQ(simulator_config_from_history(h2, history_day_cutoff(h2)).learn_costs, defaults.learn_costs);
}

TEST(ReviewSimulator, RepeatsItselfAndReviewsMoreForHigherRetention) {
  const SimulatorConfig config;
  const SimulationResult a = simulate_reviews(config, kDefaultWeights, 0.9, 7);
  const SimulationResult b = simulate_reviews(config, kDefaultWeights, 0.9, 7);
  // Exact equality is meant: the same config, weights, target and seed must repeat the run without
  // any tolerance.
  EXPECT_EQ(a.cost, b.cost);
  EXPECT_EQ(a.memorized, b.memorized);
  // The seed stays 7, so only the target retention differs between the two runs.
  const SimulationResult low = simulate_reviews(config, kDefaultWeights, 0.7, 7);
  const SimulationResult high = simulate_reviews(config, kDefaultWeights, 0.95, 7);
  EXPECT_GT(high.reviews, 2 * low.reviews);
  EXPECT_GT(high.memorized, low.memorized);
  // Every card of the deck was learnt within the year; most are remembered.
  EXPECT_GT(a.memorized, 0.8 * config.deck_size);
  EXPECT_LT(a.memorized, config.deck_size);
}

TEST(RetentionSearch, BrentStaysInsideTheBounds) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    double (*f)(double);
    // The range the answer must fall in, not the range searched. For -x the minimum sits at the
    // upper end, and anything from 0.93 to 0.95 is accepted.
    double lo, hi;
  } cases[] = {
      {"a valley at 0.83", [](double x) { return (x - 0.83) * (x - 0.83); }, 0.82, 0.84},
      {"a valley at 0.72, near the start", [](double x) { return std::abs(x - 0.72); }, 0.71, 0.73},
      {"falling all the way", [](double x) { return -x; }, 0.93, 0.95},
      {"rising all the way", [](double x) { return x; }, 0.70, 0.72},
  };
  for (const Case& c : cases) {
    const BrentResult r = brent_minimize(c.f, kLowestRetention, kHighestRetention);
    EXPECT_TRUE(r.converged) << c.name;
    EXPECT_GE(r.x, c.lo) << c.name;
    EXPECT_LE(r.x, c.hi) << c.name;
    EXPECT_LE(r.evaluations, 65) << c.name;
  }
  // A search that cannot settle in its iterations reports it.
  EXPECT_FALSE(brent_minimize([](double x) { return (x - 0.83) * (x - 0.83); }, 0.7, 0.95, 2).converged);
}

TEST(RetentionSearch, RecommendsARetentionInRange) {
  // A shorter span gets more runs, which keeps the simulated days of the same order: 365 * 16 =
  // 5840 and 30 * 180 = 5400.
  EXPECT_EQ(simulation_runs(365), 16u);
  EXPECT_EQ(simulation_runs(30), 180u);
  const auto r = optimal_retention(SimulatorConfig{}, kDefaultWeights);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_GE(*r, kLowestRetention);
  EXPECT_LE(*r, kHighestRetention);
  // Forgetting that costs far more than a review pushes the target up.
  SimulatorConfig costly;
  // Place 0 is the cost in seconds of a review answered Again, so each lapse now takes ten
  // minutes.
  costly.review_costs[0] = 600;
  const auto up = optimal_retention(costly, kDefaultWeights);
  ASSERT_TRUE(up.ok()) << up.error();
  // Being strict, this needs the default answer to lie below the top of the range, or there would
  // be no room to rise.
  EXPECT_GT(*up, *r);
}

}  // namespace
}  // namespace qv::fsrs
