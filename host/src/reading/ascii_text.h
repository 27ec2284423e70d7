#pragma once
// ASCII-only text helpers for protocol text (headers, labels, schemes), where
// case and white space are defined on ASCII alone.

#include <string_view>

namespace qv::reading {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` equals `lower` (given in lower case) with ASCII letters in any case.
inline bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (ascii_lower(text[i]) != lower[i]) return false;
  return true;
}

// `text` without the bytes of `strip` at either end.
inline std::string_view trim_bytes(std::string_view text, std::string_view strip) {
  const std::size_t first = text.find_first_not_of(strip);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(strip) - first + 1);
}

}  // namespace qv::reading
