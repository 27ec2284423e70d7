#pragma once
// Percent-decoding of URL pieces for the schemes: "%" and two hexadecimal
// digits (either case) become that byte.

#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

enum class StrayPercent {
  Keep,    // a "%" without two hexadecimal digits stays as written
  Refuse,  // ... makes the whole text undecodable
};

// The decoded bytes ("+" stays "+"); nullopt only under StrayPercent::Refuse.
std::optional<std::string> percent_decode(std::string_view text, StrayPercent stray);

}  // namespace qv::platform
