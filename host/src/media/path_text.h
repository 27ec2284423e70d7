#pragma once
// File names as text. Linux names are bytes; where a name is shown, compared
// or built into another name it is read as UTF-8 with every invalid sequence
// replaced by U+FFFD.

#include <string>
#include <string_view>

namespace qv {

bool is_valid_utf8(std::string_view bytes);

// `bytes` with each maximal invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace qv
