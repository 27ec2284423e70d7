#pragma once
// Rewrites the `$<digits>` parameters of a statement into `?<digits>`, which
// SQLite binds at the index of the number itself. Binding `$n` by the number
// in its name otherwise needs a name lookup per parameter, and SQLite's
// lookup scans its list of names: quadratic in the number of parameters.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::sql {

struct NumberedSql {
  std::string text;
  std::vector<bool> used;  // used[n]: whether `$n` appears; sized to the largest n + 1
};

// The statement with each `$<digits>` outside string literals, quoted
// identifiers and comments turned into `?<digits>` (same length, the digits
// untouched), or nothing when any parameter is not such a token (`$0`,
// `$abc`, `$1x`, `:x`, `@x`, `?`, `?3`), a number exceeds `max_number`, a
// literal or comment is left open, or the statement is a CREATE (whose
// column names would be taken from the rewritten text). Also nothing when
// the statement has no `$` parameter at all: there is nothing to gain.
std::optional<NumberedSql> rewrite_numbered_params(std::string_view sql, long long max_number);

}  // namespace qv::sql
