#include "lib/numbered_params.h"

#include <cstddef>
#include <vector>

namespace qv::sql {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// SQLite's identifier characters: letters, digits, '_', '$' and any byte of a
// multi-byte character.
bool is_id_char(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '$' || c >= 0x80; }

// The end of a quoted run opened at `at` and closed by `close`, where a
// doubled `close` stands for itself when `doubled`; npos when left open.
std::size_t quoted_end(std::string_view sql, std::size_t at, char close, bool doubled) {
  for (std::size_t i = at + 1; i < sql.size(); ++i) {
    if (sql[i] != close) continue;
    if (doubled && i + 1 < sql.size() && sql[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

bool equals_ignoring_case(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<NumberedSql> rewrite_numbered_params(std::string_view sql, long long max_number) {
  NumberedSql out{std::string(sql), {}};
  bool any = false;
  bool first_word = true;
  std::size_t i = 0;
  while (i < sql.size()) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    std::size_t end = i + 1;
    if (c == '\'' || c == '"' || c == '`') {
      end = quoted_end(sql, i, static_cast<char>(c), true);
    } else if (c == '[') {
      end = quoted_end(sql, i, ']', false);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      end = sql.find('\n', i);
      if (end == std::string_view::npos) end = sql.size();
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      end = sql.find("*/", i + 2);
      if (end != std::string_view::npos) end += 2;
    } else if (c == '?' || c == ':' || c == '@' || c == '#') {
      return std::nullopt;  // another kind of parameter: bound by name lookup
    } else if (c == '$') {
      long long number = 0;
      end = i + 1;
      while (end < sql.size() && is_digit(static_cast<unsigned char>(sql[end]))) {
        number = number * 10 + (sql[end] - '0');
        if (number > max_number) return std::nullopt;
        ++end;
      }
      // `$1x`, `$1(…)` and `$1::x` are names that merely start with digits.
      const bool name_goes_on = end < sql.size() && (is_id_char(static_cast<unsigned char>(sql[end])) ||
                                                     sql[end] == '(' || sql[end] == ':');
      if (number == 0 || name_goes_on) return std::nullopt;
      out.text[i] = '?';
      if (static_cast<std::size_t>(number) >= out.used.size()) out.used.resize(static_cast<std::size_t>(number) + 1);
      out.used[static_cast<std::size_t>(number)] = true;
      any = true;
    } else if (is_alpha(c) || c == '_' || c >= 0x80 || is_digit(c)) {
      // A word or a number, whose '$' (as in `a$1`, or the malformed `1$1`)
      // is part of it for SQLite too.
      const bool number = is_digit(c);
      while (end < sql.size() &&
             (is_id_char(static_cast<unsigned char>(sql[end])) || (number && sql[end] == '.')))
        ++end;
      if (first_word && equals_ignoring_case(sql.substr(i, end - i), "CREATE")) return std::nullopt;
      first_word = false;
    }
    if (end == std::string_view::npos) return std::nullopt;
    i = end;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace qv::sql
