#pragma once
// Character-encoding labels as web browsers read them (the WHATWG Encoding
// Standard's table): "latin1", "iso-8859-1" and "us-ascii" all mean
// windows-1252, "sjis" means Shift_JIS, and so on.

#include <optional>
#include <string_view>

namespace qv::reading {

struct TextEncoding {
  std::string_view name;   // the standard's name, e.g. "windows-1252"
  std::string_view iconv;  // the iconv name that decodes it; empty where decoded by hand
};

// The encoding that `label` names, with ASCII white space around it ignored
// and letters in any case; nullopt for a label the table does not know.
std::optional<TextEncoding> encoding_for_label(std::string_view label);

}  // namespace qv::reading
