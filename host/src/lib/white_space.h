#pragma once
// Trimming of white space as the program reads typed or stored text: every
// code point with the Unicode White_Space property, not only ASCII blanks.

#include <string_view>

namespace qv {

// `text` without leading and trailing White_Space code points. Bytes that are
// not valid UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view text);

}  // namespace qv
