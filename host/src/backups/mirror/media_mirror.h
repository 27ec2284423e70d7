#pragma once
// The backup media mirror (`backups/media` in the app-data folder): one
// copy of each media path, shared by every backup. Files arrive here
// through copies that replace the target whole; nothing here deletes one.

#include <cstdint>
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
// the store has no such file (or a folder there), or the copy is current.
// Failures of the copy read "mirror media: <cause>".
Result<bool> mirror_media_file(const std::filesystem::path& app_data, const std::string& subpath);

// Before a backup is finished: brings every store file that the scratch
// snapshot refers to into the mirror, new or changed (compared byte by
// byte). References that leave either folder and files the store lacks are
// passed over. Returns the number copied; the scratch rule's failures and
// the reference scan's are returned as they are, then "compare mirror: "
// and "copy referenced media: " + cause. The first failure ends the run;
// copies made before it stay.
Result<std::uint64_t> sync_media_mirror_for_snapshot(const std::filesystem::path& app_data,
                                                     const std::string& snapshot_path);

// After a bulk media import: copies every store file the mirror lacks,
// never refreshing one it has. 0 without creating anything when the store
// does not exist; failures "create mirror: " or "mirror sync: " + cause.
Result<std::uint64_t> sync_media_mirror(const std::filesystem::path& app_data);

}  // namespace qv
