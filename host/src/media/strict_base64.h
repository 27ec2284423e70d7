#pragma once
// Base64 as pasted images and recordings arrive from the page: the standard
// alphabet with canonical "=" padding. Anything else is refused, since a
// lenient decoder would store a file that differs from what was sent.

#include <string>
#include <string_view>

#include "lib/result.h"

namespace qv {

// The decoded bytes, or a cause such as "Invalid padding", "Invalid symbol
// 33, offset 4." or "Invalid last symbol 82, offset 1." (non-zero bits after
// the last whole byte).
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace qv
