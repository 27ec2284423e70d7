#pragma once
// The id of a harness request line that cannot be parsed whole (a lone
// surrogate escape, a number out of range, a truncated line): read from the
// line's start, where every client writes it ({"id":<integer or text>,...}),
// so that the caller waiting on that id still gets its answer.

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The id's JSON text (an integer, or a string without escapes), or nothing
// when the line does not begin with one.
std::optional<std::string> leading_request_id(std::string_view line);

}  // namespace qv
