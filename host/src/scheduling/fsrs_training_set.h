#pragma once
// Training items packed for fast, deterministic evaluation: the items of one
// card are prefixes of each other, so each chain of them becomes one review
// sequence with its scored positions marked and is walked once. The loss is
// the binary cross-entropy of recall, summed over the items; its gradient is
// exact (forward-mode through each sequence). Sequences are cut into fixed
// chunks that are evaluated in parallel (see ChunkPasses); the partial sums
// are added in chunk order, so the same input always gives the same bits.

#include <cstdint>
#include <span>
#include <vector>

#include "scheduling/chunk_pass.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_params.h"

namespace qv::fsrs {

class Kernel;

struct LossAndGradient {
  double loss = 0;    // summed over the items
  Weights gradient{};  // of the summed loss
};

class TrainingSet {
 public:
  explicit TrainingSet(std::span<const FsrsItem> items);

  // Items that end with a review at least a day after the previous one (the
  // only ones with a recall to predict).
  std::size_t item_count() const { return item_count_; }

  LossAndGradient loss_and_gradient(const Weights& w, bool enable_short_term) const {
    return loss_and_gradient(w, enable_short_term, {});
  }

  // A fixed share of the items: the chunks whose number leaves `index` when
  // divided by `parts`. A subset of one part is the whole set.
  struct Subset {
    std::size_t parts = 1;
    std::size_t index = 0;
  };
  LossAndGradient loss_and_gradient(const Weights& w, bool enable_short_term, Subset subset) const;
  // The same within a run of passes (see ChunkPasses), which must not
  // outlive the set.
  LossAndGradient loss_and_gradient(const Weights& w, bool enable_short_term, Subset subset, ChunkPasses& passes) const;
  std::size_t item_count(Subset subset) const;
  std::size_t chunk_count() const { return chunk_items_.size(); }
  double loss(const Weights& w, bool enable_short_term) const;
  double mean_loss(const Weights& w, bool enable_short_term) const {
    return item_count_ ? loss(w, enable_short_term) / static_cast<double>(item_count_) : 0.0;
  }

  // The outcome (delta_t, recalled) of the first review on a later day of
  // each card whose first rating was `first_rating`: what the initial
  // stabilities are first estimated from.
  struct FirstInterval {
    std::uint32_t delta_t;
    bool recalled;
  };
  std::vector<FirstInterval> first_intervals(std::uint32_t first_rating) const;

 private:
  struct Step {
    std::uint32_t delta_t;
    std::uint8_t rating;
    bool scored;
  };
  friend class TrainingSetBuilder;
  TrainingSet() = default;
  template <bool Grad>
  LossAndGradient evaluate(const Weights& w, bool enable_short_term, Subset subset, ChunkPasses& passes) const;
  // Adds chunk c's items to `acc`; false when stopped before the end.
  template <bool Grad>
  bool walk_chunk(const Kernel& kernel, std::size_t c, LossAndGradient& acc, const ChunkStop& stop) const;
  template <bool Grad>
  bool walk_chunk_avx2(const Kernel& kernel, std::size_t c, LossAndGradient& acc, const ChunkStop& stop) const;

  std::vector<Step> steps_;
  std::vector<std::uint32_t> seq_begin_;    // sequence i spans steps_[seq_begin_[i], seq_begin_[i+1])
  std::vector<std::uint32_t> chunk_begin_;  // chunk j spans sequences [chunk_begin_[j], chunk_begin_[j+1])
  std::vector<std::uint32_t> chunk_items_;  // scored reviews of each chunk
  std::size_t item_count_ = 0;
};

// Packs items as they come, without holding them: a card at a time
// (`add_card`, its reviews in time order, for the items it gives) or an item
// at a time. Both pack alike, so a log read card by card gives the very set
// that its items would.
class TrainingSetBuilder {
 public:
  // The items of one card: each later review on another day closes one.
  void add_card(std::span<const FsrsReview> reviews);
  void add_item(std::span<const FsrsReview> item);
  std::size_t item_count() const { return set_.item_count_; }
  TrainingSet finish() &&;

 private:
  void append(std::span<const FsrsReview> reviews);
  TrainingSet set_;
  // True while the last sequence may still grow by the next item.
  bool open_ = false;
};

}  // namespace qv::fsrs
