/*
 * Appends JSON strings and numbers to a caller's buffer. The string writer looks for bytes to
 * escape 16 at a time with SSE2 and copies the plain stretches between them whole; numbers go
 * through std::to_chars, which does not depend on the locale.
 */
#include "lib/json_writer.h"

#include <emmintrin.h>

#include <array>
#include <charconv>
#include <cmath>

namespace qv {

namespace {

// Bytes that need an escape in a JSON string: controls, quote, backslash.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

}  // namespace

void json_append_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of plain bytes
  std::size_t i = 0;
  while (i < s.size()) {
    // Skip 16 plain bytes at a time: most text needs no escape at all.
    if (i + 16 <= s.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      // The minimum with 0x1F equals the byte only when the byte is at most 0x1F. The comparison
      // is unsigned, so UTF-8 bytes from 0x80 up are not taken for controls.
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
      const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
      const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
      const int mask = _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash)));
      if (mask == 0) {
        i += 16;
        continue;
      }
      // The lowest set bit marks the first byte to escape: a mask of binary 1000 skips 3 plain
      // bytes.
      i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (!kNeedsEscape[c]) {
      ++i;
      continue;
    }
    // Flush the plain bytes before this one; the next run starts after it.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    ++i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void json_append_int(std::string& out, std::int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void json_append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest form needs at most 24 characters, as in -1.7976931348623157e+308.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace qv
