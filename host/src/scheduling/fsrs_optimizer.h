#pragma once
// Fits the 21 FSRS-6 weights to a review history: the initial stabilities
// are first estimated from each card's first interval, then all weights
// descend the gradient of the binary cross-entropy of recall over the
// training items (exact gradients; Adam with a cosine schedule; the first
// three fifths of the steps each on a rotating quarter of the items, the
// rest on all of them), kept inside their valid ranges. A weak pull towards
// the starting point keeps small histories from wandering. The same items
// always give the same weights.

#include <span>

#include "lib/result.h"
#include "scheduling/chunk_pass.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_params.h"
#include "scheduling/fsrs_training_set.h"

namespace qv::fsrs {

struct FitOptions {
  bool enable_short_term = true;
  int iterations = 150;
  // When set, receives where the passes over the items spent their time.
  ChunkPassStats* pass_stats = nullptr;
};

// Fails with "NotEnoughData" when no item has a recall to predict and with
// "InvalidParameters" when the fit ends on a weight that is not finite.
Result<Weights> fit_parameters(std::span<const FsrsItem> items, const FitOptions& options);
// The same on items already packed: the same items give the same weights.
Result<Weights> fit_parameters(const TrainingSet& set, const FitOptions& options);

}  // namespace qv::fsrs
