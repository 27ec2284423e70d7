#pragma once
// The host's reading of a media reference ("media:images/a.png", a bare
// "images/a.png", or either with Windows separators) as a media path: the
// path of a file relative to the media store, with "/" between its parts.
// Used wherever the host decides which store files a collection still names.

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Trims white space, drops a leading "media:" and then a leading "media/",
// turns "\" into "/" and keeps only plain names as parts (doubled and
// trailing separators and a "." after the first part vanish). Refuses an
// empty result, an absolute or drive path ("/x", "C:x"), a NUL, "://", "..",
// a leading ".", and anything longer than 4096 bytes.
std::optional<std::string> normalize_media_ref(std::string_view text);

}  // namespace qv
