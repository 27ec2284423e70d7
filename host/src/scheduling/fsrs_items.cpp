/*
 * Turns review-log rows into the rating and day-gap sequences the optimizer trains on. Grouped
 * rows pass through the same per-row conversion that a caller reading rows already in card order
 * can use directly, so both routes give equal reviews.
 */
#include "scheduling/fsrs_items.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace qv::fsrs {

namespace {

std::uint32_t clamp_rating(std::uint32_t rating) { return std::clamp<std::uint32_t>(rating, 1, 4); }

std::uint32_t whole_days(double elapsed_days) {
  const double days = std::round(elapsed_days);  // halves away from zero
  if (!(days > 0)) return 0;                     // also NaN
  // Checked before the cast, because converting a double beyond the 32-bit range is undefined;
  // infinity ends here too.
  if (days >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(days);
}

}  // namespace

FsrsReview to_fsrs_review(const ReviewLogRow& row, bool first) {
  return {clamp_rating(row.rating), first ? 0u : whole_days(row.elapsed_days)};
}

std::vector<FsrsReview> to_fsrs_reviews(std::span<const ReviewLogRow* const> sorted_rows) {
  std::vector<FsrsReview> reviews;
  reviews.reserve(sorted_rows.size());
  for (std::size_t i = 0; i < sorted_rows.size(); ++i) reviews.push_back(to_fsrs_review(*sorted_rows[i], i == 0));
  return reviews;
}

std::vector<FsrsItem> build_fsrs_items(const std::vector<ReviewLogRow>& rows) {
  // Groups in order of first appearance, so that the result does not depend
  // on hashing.
  std::unordered_map<std::string_view, std::size_t> group_of;
  std::vector<std::vector<const ReviewLogRow*>> groups;
  for (const ReviewLogRow& row : rows) {
    // The keys are views into the rows' own strings, so `rows` must stay unchanged while the map
    // is used.
    auto [it, fresh] = group_of.try_emplace(row.item_id, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(&row);
  }

  std::vector<FsrsItem> items;
  for (auto& group : groups) {
    if (group.size() < 2) continue;
    std::stable_sort(group.begin(), group.end(),
                     [](const ReviewLogRow* a, const ReviewLogRow* b) { return a->review < b->review; });
    const std::vector<FsrsReview> reviews = to_fsrs_reviews(group);
    // Gaps of 0, 3, 0, 5 days give two items, of 2 and 4 reviews: the same-day review closes none
    // but stays in the longer one.
    for (std::size_t i = 1; i < reviews.size(); ++i)
      if (reviews[i].delta_t > 0) items.emplace_back(reviews.begin(), reviews.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return items;
}

}  // namespace qv::fsrs
