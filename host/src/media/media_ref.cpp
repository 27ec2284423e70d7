/*
 * Turns the different spellings of a media reference into one relative path, so that they compare
 * equal, and yields nothing for text that cannot name a file below the store.
 */
#include "media/media_ref.h"

#include "lib/white_space.h"

namespace qv {

namespace {

constexpr std::size_t kMaxMediaRefBytes = 4096;

bool drop_prefix(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Whether the second character (not byte) is ":", as in "C:x" or "é:x".
bool second_char_is_colon(std::string_view s) {
  if (s.empty()) return false;
  unsigned char lead = static_cast<unsigned char>(s[0]);
  // The lead byte gives the character's length: "é" takes two bytes, so in "é:x" the colon is
  // looked for at index 2.
  std::size_t first = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return s.size() > first && s[first] == ':';
}

}  // namespace

std::optional<std::string> normalize_media_ref(std::string_view text) {
  std::string_view s = trim_white_space(text);
  drop_prefix(s, "media:");
  drop_prefix(s, "media/");
  std::string path(s);
  // Done before the checks below, so "\x" is refused as an absolute path just like "/x".
  for (char& c : path)
    if (c == '\\') c = '/';

  if (path.empty() || path.front() == '/' || second_char_is_colon(path) ||
      path.find('\0') != std::string::npos || path.find("://") != std::string::npos ||
      path.size() > kMaxMediaRefBytes)
    return std::nullopt;

  std::string out;
  out.reserve(path.size());
  bool first = true;
  std::size_t i = 0;
  // A trailing "/" leaves i equal to the size, giving one empty part that is skipped; after the
  // last part i is past the size.
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + i, end - i);
    i = end + 1;
    if (part.empty()) continue;
    bool at_start = first;
    first = false;
    if (part == ".") {
      if (at_start) return std::nullopt;  // ./x names the current folder
      continue;                           // x/./y is x/y
    }
    if (part == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace qv
