/*
 * Checks how an optional Range header and a file size become a plan to send the whole file, a part
 * of it, or nothing because the range cannot be met. The third argument of plan_byte_range, 64 in
 * these tests, bounds the length of open-ended requests. The second test reads the Content-Range
 * text from such plans.
 */
#include "platform/schemes/byte_range.h"

#include <gtest/gtest.h>

#include <optional>

using qv::platform::plan_byte_range;
using Kind = qv::platform::RangePlan::Kind;

TEST(ByteRange, ReadsSingleRangesAndIgnoresWhatItDoesNotServe) {
  struct Case {
    std::optional<std::string> header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t offset;
    std::uint64_t length;
  };
  // Ends past the file are clipped: bytes=8-100 of 10 gives offset 8, length 2. Reversed,
  // multiple, malformed or overflowing ranges and other units fall back to the whole file instead
  // of failing.
  const Case cases[] = {
      {std::nullopt, 10, Kind::Whole, 0, 10},
      {"bytes=0-3", 10, Kind::Partial, 0, 4},
      {"bytes=5-", 10, Kind::Partial, 5, 5},
      {"bytes=8-100", 10, Kind::Partial, 8, 2},
      {"bytes=-3", 10, Kind::Partial, 7, 3},
      {"bytes=-30", 10, Kind::Partial, 0, 10},
      {"Bytes=2-2 ", 10, Kind::Partial, 2, 1},
      {"bytes=10-", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=3-1", 10, Kind::Whole, 0, 10},
      {"bytes=0-1,4-5", 10, Kind::Whole, 0, 10},
      {"items=0-1", 10, Kind::Whole, 0, 10},
      {"bytes=a-b", 10, Kind::Whole, 0, 10},
      {"bytes=99999999999999999999-", 10, Kind::Whole, 0, 10},
      // Open-ended requests on large files are answered in bounded parts.
      {"bytes=0-", 1000, Kind::Partial, 0, 64},
      {"bytes=900-", 1000, Kind::Partial, 900, 64},
  };
  for (const auto& c : cases) {
    // A null pointer stands for a request without the header.
    const std::string* header = c.header ? &*c.header : nullptr;
    const auto plan = plan_byte_range(header, c.size, 64);
    SCOPED_TRACE(c.header.value_or("(none)") + " of " + std::to_string(c.size));
    EXPECT_EQ(plan.kind, c.kind);
    if (plan.kind != Kind::Unsatisfiable) {
      EXPECT_EQ(plan.offset, c.offset);
      EXPECT_EQ(plan.length, c.length);
    }
  }
}

TEST(ByteRange, NamesTheBytesSentAndTheSize) {
  const std::string part = "bytes=2-4";
  EXPECT_EQ(plan_byte_range(&part, 10, 64).content_range(), "bytes 2-4/10");
  const std::string past = "bytes=20-";
  EXPECT_EQ(plan_byte_range(&past, 10, 64).content_range(), "bytes */10");
  const std::string capped = "bytes=0-";
  // The inclusive end is 0 + 64 - 1 = 63.
  EXPECT_EQ(plan_byte_range(&capped, 1000, 64).content_range(), "bytes 0-63/1000");
}
