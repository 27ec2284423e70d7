/*
 * Checks how build_fsrs_items turns review rows into training items. A table of small hand-made
 * histories runs through it and the whole result is compared, so the order of the items and of the
 * reviews inside each one both count. A second test feeds in many cards with a single review each.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scheduling/fsrs_items.h"

namespace qv::fsrs {
namespace {

// `day` sets the review time and `elapsed` is stored as given, so a case can make the two
// disagree: the negative case reviews on day 1 with elapsed -2 and still expects no item.
ReviewLogRow row(std::string card, std::uint32_t rating, double elapsed, double day) {
  return {std::move(card), rating, elapsed, 1.7e12 + day * 86400000.0, std::nullopt, std::nullopt};
}

using Items = std::vector<FsrsItem>;

TEST(FsrsItems, BuildsOneItemPerLaterReviewOnAnotherDay) {
  struct Case {
    const char* name;
    std::vector<ReviewLogRow> rows;
    // Each inner pair is a rating and the whole days since the previous review, so {3, 1} comes
    // from rating 3 with elapsed 0.5.
    Items want;
  } cases[] = {
      {"three reviews on three days give two items",
       {row("a", 3, 0, 0), row("a", 3, 1, 1), row("a", 3, 2, 3)},
       {{{3, 0}, {3, 1}}, {{3, 0}, {3, 1}, {3, 2}}}},
      {"a second review under half a day away gives none",
       {row("a", 3, 0, 0), row("a", 3, 0.49, 0.49)},
       {}},
      {"half a day rounds up to one",
       {row("a", 3, 0, 0), row("a", 3, 0.5, 0.5)},
       {{{3, 0}, {3, 1}}}},
      {"same-day reviews stay inside later items",
       {row("a", 1, 0, 0), row("a", 3, 0, 0.01), row("a", 3, 1, 1)},
       {{{1, 0}, {3, 0}, {3, 1}}}},
      {"ratings are limited to 1..4",
       {row("a", 0, 0, 0), row("a", 7, 2, 2), row("a", 0, 3, 5)},
       {{{1, 0}, {4, 2}}, {{1, 0}, {4, 2}, {1, 3}}}},
      {"the first row has no delta whatever it says",
       {row("a", 3, 9, 0), row("a", 3, 4, 4)},
       {{{3, 0}, {3, 4}}}},
      {"rows are ordered by review time within a card",
       {row("a", 3, 2, 3), row("a", 1, 0, 0), row("a", 4, 1, 1)},
       {{{1, 0}, {4, 1}}, {{1, 0}, {4, 1}, {3, 2}}}},
      {"single-row cards give nothing; cards do not mix",
       {row("a", 3, 0, 0), row("b", 2, 0, 0), row("c", 3, 0, 0), row("b", 3, 5, 5)},
       {{{2, 0}, {3, 5}}}},
      {"negative elapsed days count as none",
       {row("a", 3, 0, 0), row("a", 3, -2, 1)},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(build_fsrs_items(c.rows), c.want) << c.name;
}

TEST(FsrsItems, HundredCardsOfOneReviewGiveNoItem) {
  std::vector<ReviewLogRow> rows;
  // Each row has its own card id, so no review has an earlier one to follow.
  for (int i = 0; i < 100; ++i) rows.push_back(row("card-" + std::to_string(i), 3, 0, i));
  EXPECT_TRUE(build_fsrs_items(rows).empty());
}

}  // namespace
}  // namespace qv::fsrs
