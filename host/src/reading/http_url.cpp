#include "reading/http_url.h"

#include "reading/ascii_text.h"

namespace qv::reading {

namespace {

// Byte length of the Unicode White_Space character that `s` begins with, or
// 0. Only the front matters for the scheme test: trimming the end can never
// change whether the text begins with "http://".
std::size_t leading_white_space(std::string_view s) {
  auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned b0 = at(0), b1 = at(1), b2 = at(2);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0)) return 2;  // U+0085, U+00A0
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;    // U+1680
  if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
    return 3;                                            // U+2000..U+200A, U+2028, U+2029, U+202F
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

bool begins_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return equals_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

Status check_http_scheme(std::string_view url) {
  std::string_view rest = url;
  while (std::size_t n = leading_white_space(rest)) rest.remove_prefix(n);
  if (begins_with_ignoring_case(rest, "http://") || begins_with_ignoring_case(rest, "https://")) return {};
  return fail("refusing non-http(s) url: " + std::string(url));
}

std::string request_url(std::string_view url) {
  while (!url.empty() && is_c0_or_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_c0_or_space(url.back())) url.remove_suffix(1);
  return std::string(url);
}

}  // namespace qv::reading
