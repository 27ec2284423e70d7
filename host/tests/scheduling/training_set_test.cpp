#include <gtest/gtest.h>

#include <cmath>

#include "review_history.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_training_set.h"

namespace qv::fsrs {
namespace {

// Packing items into shared sequences must not change what is learnt: the
// loss of a set equals the sum over its items evaluated one by one, whatever
// their order, with duplicates, and without items that predict nothing.
TEST(FsrsTrainingSet, PackedItemsScoreLikeSeparateOnes) {
  const std::vector<FsrsItem> items = {
      {{3, 0}, {3, 2}},
      {{3, 0}, {3, 2}, {1, 5}},
      {{1, 0}, {3, 0}, {3, 1}},           // another card, same-day step inside
      {{3, 0}, {3, 2}, {1, 5}, {3, 1}},   // the first card again, not adjacent
      {{3, 0}, {3, 2}},                   // a duplicate of the first item
      {{4, 0}, {2, 0}},                   // ends on the same day: nothing to predict
      {{2, 0}},                           // too short
      {{3, 0}, {3, 2}, {2, 0}, {4, 3}},   // shares a prefix, then diverges
  };
  const TrainingSet packed(items);
  EXPECT_EQ(packed.item_count(), 6u);
  for (bool short_term : {true, false}) {
    double separate = 0;
    for (const FsrsItem& item : items) separate += TrainingSet(std::span(&item, 1)).loss(kDefaultWeights, short_term);
    EXPECT_NEAR(packed.loss(kDefaultWeights, short_term), separate, 1e-12);
    EXPECT_GT(separate, 0);
  }
}

// The analytic gradient against central differences of the loss, on a
// history with same-day steps, lapses and every rating, for weights away
// from their bounds (where the loss is smooth). The steps are wide enough
// that the eight-decimal rounding of the state does not swamp them.
TEST(FsrsTrainingSet, GradientMatchesFiniteDifferences) {
  const auto items = build_fsrs_items(fixtures::simulate_review_history({.cards = 300, .seed = 3}));
  const TrainingSet set(items);
  for (bool short_term : {true, false}) {
    const Weights w = fixtures::kTrueWeights;
    const LossAndGradient lg = set.loss_and_gradient(w, short_term);
    EXPECT_NEAR(lg.loss, set.loss(w, short_term), 1e-9 * lg.loss);
    for (std::size_t i = 0; i < kWeightCount; ++i) {
      const double h = 1e-4 * std::max(1.0, std::abs(w[i]));
      Weights up = w, down = w;
      up[i] += h;
      down[i] -= h;
      const double numeric = (set.loss(up, short_term) - set.loss(down, short_term)) / (2 * h);
      EXPECT_NEAR(lg.gradient[i], numeric, 1e-3 * std::abs(numeric) + 2e-2)
          << "w" << i << (short_term ? " with" : " without") << " same-day terms";
    }
  }
}

}  // namespace
}  // namespace qv::fsrs
