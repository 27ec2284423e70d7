#pragma once
// The review history as the review simulator sees it: one entry per review
// row, with the card numbered, the button limited to 1..4, the time taken and
// the kind of review, sorted by card and then by time.

#include <cstdint>
#include <vector>

#include "scheduling/review_log_rows.h"

namespace qv::fsrs {

enum class ReviewKind { Learning, Review, Relearning };

struct SimulatorEntry {
  std::int64_t review_ms = 0;
  std::uint32_t card = 0;
  std::uint32_t button = 1;
  std::uint32_t taken_ms = 0;
  ReviewKind kind = ReviewKind::Learning;
};

// Review time: `review` truncated (NaN gives 0, saturating at the ends of the
// 64-bit range); card: numbered by first appearance of its `item_id`; button:
// the rating limited to 1..4; time taken: `duration` truncated and limited to
// 0..2^32-1 ms (absent gives 0); kind: Review for "review", Relearning for
// "relearning", Learning otherwise.
std::vector<SimulatorEntry> simulator_history(const std::vector<ReviewLogRow>& rows);

// The entry of one row of card number `card`, as above.
SimulatorEntry simulator_entry(const ReviewLogRow& row, std::uint32_t card);

// The largest review time in seconds plus one: the end of the history.
std::int64_t history_day_cutoff(const std::vector<SimulatorEntry>& history);

}  // namespace qv::fsrs
