#pragma once
// The external backup folder: `Quorvale-Backups` inside a folder the user
// chose (another drive, a synced folder) kept as an exact copy of the local
// backup files plus the backup media mirror. Only backup-named files and the
// `media` tree below `Quorvale-Backups` are ever created, changed or
// deleted; nothing else in the chosen folder is touched.

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

// The chosen folder as a path, refused unless absolute: a relative or empty
// one would put the copies wherever the program happens to run.
// Failure: "external backup folder must be an absolute path: <destDir>".
Result<std::filesystem::path> external_backup_root(const std::string& dest_dir);

// `dest`/Quorvale-Backups.
std::filesystem::path external_backups_dir(const std::filesystem::path& dest);

// Copies `source` to `target` unless the target is a regular file with the
// same bytes; true when it copied. A folder in the way is removed first; a
// file or link is replaced by the copy's atomic rename, so the target is a
// whole file at every moment. Failures are the operating system's text.
Result<bool> copy_if_changed(const std::filesystem::path& source, const std::filesystem::path& target);

// Brings every file of the local media mirror `source` to `target` through
// copy_if_changed, counting copies in `copied`.
Status mirror_external_media(const std::filesystem::path& source, const std::filesystem::path& target,
                             std::uint64_t& copied);

// Deletes what `external` holds that `local` does not: files without a
// regular-file counterpart, and whole trees without a folder counterpart;
// emptied sub-folders are removed. Deleted files are counted in `removed`.
Status prune_external_media(const std::filesystem::path& local, const std::filesystem::path& external,
                            std::uint64_t& removed);

// Makes `dest`/Quorvale-Backups follow the local `backups`: new and changed
// backups copied, ones gone locally deleted, then the media mirror. Creates
// only `Quorvale-Backups` itself, never the chosen folder, so an unmounted
// drive's path fails ("create external dir: ...") instead of filling the
// internal disk. Returns the number of files copied; 0 without creating
// anything when there is no local `backups`.
Result<std::uint64_t> mirror_backups_to(const std::filesystem::path& app_data, const std::filesystem::path& dest);

}  // namespace qv
