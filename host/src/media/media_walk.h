#pragma once
// The files of a media folder (the store or the backup media mirror) as the
// unused-media cleanup sees them: every regular file below it, by its media
// path, with the size and modification time from the folder listing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qv {

struct MediaEntry {
  std::filesystem::path path;  // absolute
  std::string media_path;      // relative to the folder, "/" between parts
  std::uint64_t size = 0;
  std::int64_t modified_secs = 0;  // Unix seconds
};

// Walks `folder` recursively without following links (a link to a file or
// a folder is passed over). A file counts only when its relative path reads
// as a media path (normalize_media_ref). A folder that cannot be read as a
// status gives an empty list. Failures: "read media dir: " or "read media
// entry: " + cause.
Result<std::vector<MediaEntry>> walk_media_files(const std::filesystem::path& folder);

}  // namespace qv
