/*
 * Checks that a JSON list of reviews is read into ReviewLogRow values and that one bad value fails
 * the whole call. Both tests go through read(), which wraps the list as the `reviews` argument of
 * optimize_fsrs; the names in the expected error prefix come from there. One test mixes object and
 * array rows, the other pairs broken lists with their exact messages.
 */
#include <gtest/gtest.h>

#include "scheduling/review_log_rows.h"

namespace qv::fsrs {
namespace {

Result<std::vector<ReviewLogRow>> read(const Json& reviews) {
  // A named local rather than a temporary, so it outlives the Args built from it.
  const Json args = {{"reviews", reviews}};
  return read_review_log_rows(Args("optimize_fsrs", args), "reviews");
}

TEST(ReviewLogRows, ObjectsAndArraysReadAlike) {
  // The first row has an unknown key that must be ignored, the second gives its values by
  // position, and the third leaves out the optional keys.
  const auto rows = read(Json::parse(R"([
    {"item_id": "a", "rating": 3, "elapsed_days": 1.5, "review": 1700000000000, "state": "review",
     "duration": 4200, "extra": [1, 2]},
    ["a", 1, 0, 1700000001000.5, null, null],
    {"item_id": "b", "rating": 4, "elapsed_days": 0, "review": 1}
  ])"));
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  const ReviewLogRow& a = (*rows)[0];
  EXPECT_EQ(a.item_id, "a");
  EXPECT_EQ(a.rating, 3u);
  EXPECT_EQ(a.elapsed_days, 1.5);
  EXPECT_EQ(a.review, 1700000000000.0);
  EXPECT_EQ(a.state, "review");
  EXPECT_EQ(a.duration, 4200.0);
  const ReviewLogRow& b = (*rows)[1];
  EXPECT_EQ(b.rating, 1u);
  // The half millisecond survives, so review times must not pass through an integer.
  EXPECT_EQ(b.review, 1700000001000.5);
  EXPECT_FALSE(b.state.has_value());
  EXPECT_FALSE(b.duration.has_value());
  EXPECT_FALSE((*rows)[2].state.has_value());
}

TEST(ReviewLogRows, AMissingOrMistypedValueRefusesTheCall) {
  const std::string prefix = "invalid args `reviews` for command `optimize_fsrs`: ";
  struct Case {
    const char* reviews;
    // The text after the shared prefix. It ends with the zero-based row number, except when the
    // argument is no list at all and there is no row to name.
    std::string cause;
  } cases[] = {
      {R"([{"rating": 3, "elapsed_days": 0, "review": 1}])", "missing field `item_id` at row 0"},
      {R"([{"item_id": "a", "rating": 3, "elapsed_days": 0, "review": 1},
           {"item_id": "a", "elapsed_days": 0, "review": 1}])",
       "missing field `rating` at row 1"},
      {R"([{"item_id": "a", "rating": "3", "elapsed_days": 0, "review": 1}])",
       "invalid type: string \"3\", expected u32 at row 0"},
      {R"([{"item_id": "a", "rating": -1, "elapsed_days": 0, "review": 1}])",
       "invalid value: integer `-1`, expected u32 at row 0"},
      {R"([{"item_id": "a", "rating": 2.5, "elapsed_days": 0, "review": 1}])",
       "invalid type: floating point `2.5`, expected u32 at row 0"},
      {R"([{"item_id": 7, "rating": 3, "elapsed_days": 0, "review": 1}])",
       "invalid type: integer `7`, expected a string at row 0"},
      {R"([{"item_id": "a", "rating": 3, "elapsed_days": null, "review": 1}])",
       "invalid type: null, expected f64 at row 0"},
      {R"([{"item_id": "a", "rating": 3, "elapsed_days": 0, "review": 1, "state": 2}])",
       "invalid type: integer `2`, expected a string at row 0"},
      {R"([{"item_id": "a", "rating": 3, "elapsed_days": 0, "review": 1, "duration": "5"}])",
       "invalid type: string \"5\", expected f64 at row 0"},
      {R"([["a", 3, 0, 1, null]])", "invalid length 5, expected 6 elements at row 0"},
      {R"(["a"])", "invalid type: string \"a\", expected struct ReviewLogRow at row 0"},
      {R"({"item_id": "a"})", "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) {
    const auto rows = read(Json::parse(c.reviews));
    ASSERT_FALSE(rows.ok()) << c.reviews;
    // Compares the full message, so a change of wording, type name or row number in the reader
    // shows up here.
    EXPECT_EQ(rows.error(), prefix + c.cause);
  }
}

}  // namespace
}  // namespace qv::fsrs
