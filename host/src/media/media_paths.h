#pragma once
// Where a media path lives: the store is the folder `media` of the app-data
// folder, and a subpath from the page is only ever joined inside it.

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

// `app_data`/media.
std::filesystem::path media_root(const std::filesystem::path& app_data);

// The absolute target of a media path below the store. Failures: "invalid
// empty media path" (nothing but white space), "unsafe media path: <subpath>"
// (a part that is not a plain name, or a path that would leave the store),
// "invalid media path" (a path naming the store folder itself).
Result<std::filesystem::path> resolve_media_path(const std::filesystem::path& app_data, const std::string& subpath);

}  // namespace qv
