#pragma once
// Training items for the FSRS optimizer: every review of a card that comes at
// least a day after the one before it, together with the card's earlier
// reviews, is one item; the model learns to predict its recall.

#include <cstdint>
#include <span>
#include <vector>

#include "scheduling/review_log_rows.h"

namespace qv::fsrs {

struct FsrsReview {
  std::uint32_t rating = 0;   // 1..4
  std::uint32_t delta_t = 0;  // whole days since the previous review; 0 for the first
  bool operator==(const FsrsReview&) const = default;
};

// The chronological reviews of one card up to and including the one to predict.
using FsrsItem = std::vector<FsrsReview>;

// One row as a review of its card: the rating limited to 1..4, delta_t 0 for
// the card's first row and otherwise the rounded elapsed days (halves away
// from zero), limited to 0..2^32-1.
FsrsReview to_fsrs_review(const ReviewLogRow& row, bool first);

// The reviews of one card, given as its rows sorted by review time: ratings
// limited to 1..4, delta_t 0 for the first row and otherwise the rounded
// elapsed days (halves away from zero), limited to 0..2^32-1.
std::vector<FsrsReview> to_fsrs_reviews(std::span<const ReviewLogRow* const> sorted_rows);

// Groups the rows by card, orders each group by review time (stably) and
// emits one item per later review whose delta_t is above 0. A card's items
// come one after another, each a prefix of the next.
std::vector<FsrsItem> build_fsrs_items(const std::vector<ReviewLogRow>& rows);

}  // namespace qv::fsrs
