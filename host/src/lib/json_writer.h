#pragma once
// Appends JSON text straight into a string, for large results (SQL rows) that
// should not be built as a tree first.

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

void json_append_string(std::string& out, std::string_view s);
void json_append_int(std::string& out, std::int64_t v);
// Shortest text that reads back as the same double; non-finite values as null.
void json_append_double(std::string& out, double v);

}  // namespace qv
