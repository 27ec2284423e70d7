/*
 * Turns a Range header into an offset and length that lie within the file. Syntax is judged before
 * satisfiability: text that cannot be parsed yields the whole file, and only a well-formed range
 * without any byte in the file is unsatisfiable.
 */
#include "platform/schemes/byte_range.h"

#include <strings.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace qv::platform {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> digits(std::string_view s) {
  // Nineteen digits always fit, since 19 nines are below 2^64; twenty might overflow.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

std::string RangePlan::content_range() const {
  if (kind == Kind::Unsatisfiable) return "bytes */" + std::to_string(size);
  // The last position is inclusive: offset 500, length 500 and size 2000 give "bytes
  // 500-999/2000".
  return "bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) + "/" + std::to_string(size);
}

RangePlan plan_byte_range(const std::string* header, std::uint64_t size, std::uint64_t max_length) {
  RangePlan whole{RangePlan::Kind::Whole, 0, size, size};
  if (!header) return whole;
  std::string_view h = trim(*header);
  if (h.size() < 6 || strncasecmp(h.data(), "bytes=", 6) != 0) return whole;
  h = trim(h.substr(6));
  if (h.find(',') != std::string_view::npos) return whole;
  const auto dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = trim(h.substr(0, dash));
  const std::string_view last_text = trim(h.substr(dash + 1));

  RangePlan unsatisfiable{RangePlan::Kind::Unsatisfiable, 0, 0, size};
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (first_text.empty()) {
    // Suffix form: the last n bytes.
    auto n = digits(last_text);
    if (!n) return whole;
    if (*n == 0 || size == 0) return unsatisfiable;
    // With size 1000, "-200" gives 800 to 999, and "-5000" is clamped to start at 0.
    first = size - std::min(*n, size);
    last = size - 1;
  } else {
    auto a = digits(first_text);
    if (!a) return whole;
    std::optional<std::uint64_t> b;
    if (!last_text.empty()) {
      b = digits(last_text);
      // A backwards range such as 500-200 counts as malformed, not as unsatisfiable.
      if (!b || *b < *a) return whole;
    }
    // Also catches an empty file, so size - 1 below cannot wrap around.
    if (*a >= size) return unsatisfiable;
    first = *a;
    last = b ? std::min(*b, size - 1) : size - 1;
  }
  // For "bytes=0-" on 5000 bytes with a limit of 1000, this gives 1000. The limit counts as at
  // least 1, because content_range() needs a non-empty part.
  const std::uint64_t length = std::min(last - first + 1, std::max<std::uint64_t>(max_length, 1));
  return RangePlan{RangePlan::Kind::Partial, first, length, size};
}

}  // namespace qv::platform
