/*
 * Works on strings alone: one function checks an identity, the other places it in a note's text.
 * The id is written in verbatim, so pass with_identity_line the result of valid_eid, not the raw
 * input. Running it again on its own output changes nothing, which lets insert_eid skip the write
 * when the text comes back equal.
 */
#include "obsidian/identity_line.h"

namespace qv::obsidian {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Counted in bytes before trimming: 40 three-byte UTF-8 characters just fit.
constexpr std::size_t kMaxEidBytes = 120;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Whether any line of the front matter (split at LF, CR before LF dropped,
// leading white space stripped) begins with "eid:".
bool has_identity(std::string_view front) {
  std::size_t i = 0;
  // For "---\neid: a" the lines start at 0 and 4; the last ends at 10, so i becomes 11 and the
  // loop stops.
  while (i <= front.size()) {
    std::size_t end = front.find('\n', i);
    if (end == std::string_view::npos) end = front.size();
    std::string_view line = front.substr(i, end - i);
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    if (line.starts_with("eid:")) return true;
    i = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> valid_eid(std::string_view eid) {
  if (eid.size() > kMaxEidBytes) return std::nullopt;
  std::string_view id = trim(eid);
  if (id.empty()) return std::nullopt;
  // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and fail the
  // test below 0x20.
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  return std::string(id);
}

std::string with_identity_line(std::string_view text, std::string_view id) {
  std::string_view bom;
  if (text.starts_with(kBom)) {
    bom = kBom;
    text.remove_prefix(kBom.size());
  }
  std::string_view ending;
  if (text.starts_with("---\n")) ending = "\n";
  else if (text.starts_with("---\r\n")) ending = "\r\n";
  if (!ending.empty()) {
    const std::size_t open_end = 3 + ending.size();
    const std::string closer = std::string(ending) + "---";
    const std::size_t close = text.find(closer, open_end);
    if (close != std::string_view::npos) {
      if (has_identity(text.substr(0, close))) return std::string(bom) + std::string(text);
      std::string out(bom);
      out += "---";
      out += ending;
      out += "eid: ";
      out += id;
      out += ending;
      // With id "a1", "---\ntags: x\n---\nHi" becomes "---\neid: a1\ntags: x\n---\nHi".
      out += text.substr(open_end);
      return out;
    }
  }
  // Also reached when an opening "---" has no closer: that text is kept whole below the new block.
  std::string out(bom);
  out += "---\neid: ";
  out += id;
  out += "\n---\n";
  out += text;
  return out;
}

}  // namespace qv::obsidian
