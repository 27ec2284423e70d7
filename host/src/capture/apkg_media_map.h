#pragma once
// The media map of an Anki package (its member "media"): which numbered
// member holds which media file. Two forms exist: the modern one is a
// Zstandard-compressed protocol-buffers message, read by a small scanner of
// our own; the legacy one is a JSON object of strings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::capture {

// Member name -> file name, in the map's order.
using ApkgMediaMap = std::vector<std::pair<std::string, std::string>>;

// The map held in `data`, or nullopt when it is neither form (unreadable,
// undecodable or invalid data means the package has no map). The modern
// form's i-th entry belongs to the member named by the decimal text of i;
// an entry without a name gets the empty name.
std::optional<ApkgMediaMap> parse_apkg_media_map(std::string_view data);

// Reads and parses `staging`/media; nullopt when it is missing or unreadable.
std::optional<ApkgMediaMap> read_apkg_media_map(const std::filesystem::path& staging);

}  // namespace qv::capture
