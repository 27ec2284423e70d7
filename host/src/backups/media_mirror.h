#pragma once
// The backup media mirror (`backups/media` in the app-data folder): one
// copy of each media path, shared by every backup. Files arrive here
// through copies that replace the target whole; nothing here deletes one.

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

// `app_data`/backups/media.
std::filesystem::path media_mirror_root(const std::filesystem::path& app_data);

// Same length and the same bytes, read side by side in 8 KiB chunks. A file
// that cannot be examined or read is a failure, never "different".
Result<bool> files_identical(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies media/`subpath` into the mirror unless the mirror already holds the
// same bytes. False when nothing was done: the subpath leaves the mirror,
// the store has no such file (or a folder there), or the copy is current. Failures of the copy
// read "mirror media: <cause>".
Result<bool> mirror_media_file(const std::filesystem::path& app_data, const std::string& subpath);

}  // namespace qv
