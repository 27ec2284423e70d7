#pragma once
// Small helpers for tests of the schemes: URLs as the page builds them and
// response headers by name.

#include <cctype>
#include <string>

#include "lib/scheme.h"

namespace qv::testing {

// Percent-encodes like the page's encodeURIComponent.
inline std::string encode_uri_component(const std::string& text) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string("-_.!~*'()").find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The value of the response header `name` (exact name), or "".
inline std::string header_of(const SchemeResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "";
}

}  // namespace qv::testing
