#include "lib/request_id.h"

namespace qv {

namespace {

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
}

bool take(std::string_view& s, std::string_view token) {
  skip_blanks(s);
  if (!s.starts_with(token)) return false;
  s.remove_prefix(token.size());
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// After the id comes the next member or the object's end; anything else
// means the id was not read whole.
bool id_ends_here(std::string_view rest) {
  skip_blanks(rest);
  return rest.empty() || rest.front() == ',' || rest.front() == '}';
}

}  // namespace

std::optional<std::string> leading_request_id(std::string_view line) {
  if (!take(line, "{") || !take(line, "\"id\"") || !take(line, ":")) return std::nullopt;
  skip_blanks(line);
  std::size_t n = 0;
  if (!line.empty() && line.front() == '"') {
    n = 1;
    while (n < line.size() && line[n] != '"') {
      const auto c = static_cast<unsigned char>(line[n]);
      if (c == '\\' || c < 0x20) return std::nullopt;  // escapes are not worth guessing at
      ++n;
    }
    if (n == line.size()) return std::nullopt;
    ++n;  // the closing quote
  } else {
    if (!line.empty() && line.front() == '-') n = 1;
    const std::size_t digits = n;
    while (n < line.size() && is_digit(line[n]) && n - digits < 19) ++n;
    if (n == digits || (n < line.size() && (is_digit(line[n]) || line[n] == '.' || line[n] == 'e' || line[n] == 'E')))
      return std::nullopt;
  }
  if (!id_ends_here(line.substr(n))) return std::nullopt;
  return std::string(line.substr(0, n));
}

}  // namespace qv
