#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "review_history.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_optimizer.h"
#include "scheduling/fsrs_training_set.h"

namespace qv::fsrs {
namespace {

void expect_within_bounds(const Weights& w, bool short_term) {
  const Bounds bounds = weight_bounds(short_term);
  for (std::size_t i = 0; i < kWeightCount; ++i) {
    EXPECT_GE(w[i], bounds[i].lo) << "w" << i;
    EXPECT_LE(w[i], bounds[i].hi) << "w" << i;
  }
}

// Histories simulated from known weights: the fitted weights predict other
// cards of the same learner as well as the true weights do.
TEST(FsrsOptimizer, RecoversTheModelThatMadeTheHistory) {
  const auto train = build_fsrs_items(fixtures::simulate_review_history({.cards = 3000, .seed = 11}));
  const TrainingSet held_out(build_fsrs_items(fixtures::simulate_review_history({.cards = 3000, .seed = 12})));
  const auto fitted = fit_parameters(train, {.enable_short_term = true});
  ASSERT_TRUE(fitted.ok()) << fitted.error();
  expect_within_bounds(*fitted, true);
  const double truth = held_out.mean_loss(fixtures::kTrueWeights, true);
  const double ours = held_out.mean_loss(*fitted, true);
  EXPECT_LT(ours, truth * 1.01);
  // The defaults are measurably worse, so the margin above means something.
  EXPECT_GT(held_out.mean_loss(kDefaultWeights, true), truth * 1.01);
}

TEST(FsrsOptimizer, SameItemsGiveTheSameWeightsOnAnyNumberOfThreads) {
  const auto items = build_fsrs_items(fixtures::simulate_review_history({.cards = 2000, .seed = 5}));
  const FitOptions options{.enable_short_term = true, .iterations = 40};
  const auto first = fit_parameters(items, options);
  Result<Weights> single = fail("not run");
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    single = fit_parameters(items, options);
  }
  const auto again = fit_parameters(items, options);
  ASSERT_TRUE(first.ok() && single.ok() && again.ok());
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(*first, *single);
}

// Without same-day terms, same-day reviews leave stability alone on success,
// so the short-term weights say nothing and keep their defaults; the others
// still learn from the history.
TEST(FsrsOptimizer, WithoutSameDayTermsTheShortTermWeightsStay) {
  const auto items = build_fsrs_items(fixtures::simulate_review_history({.cards = 2000, .seed = 7}));
  const auto fitted = fit_parameters(items, {.enable_short_term = false});
  ASSERT_TRUE(fitted.ok()) << fitted.error();
  expect_within_bounds(*fitted, false);
  for (std::size_t i : {17, 18, 19}) EXPECT_EQ((*fitted)[i], kDefaultWeights[i]) << "w" << i;
  const TrainingSet set(items);
  EXPECT_LT(set.mean_loss(*fitted, false), set.mean_loss(kDefaultWeights, false));
}

TEST(FsrsOptimizer, NoItemToPredictIsNotEnoughData) {
  const std::vector<FsrsItem> items = {{{3, 0}, {3, 0}}};
  const auto fitted = fit_parameters(items, {});
  ASSERT_FALSE(fitted.ok());
  EXPECT_EQ(fitted.error(), "NotEnoughData");
}

}  // namespace
}  // namespace qv::fsrs
