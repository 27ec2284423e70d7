#pragma once
// The scratch-snapshot rule shared by every command that takes a snapshot
// path from the page: the file must be named like a backup stem + ".dbtmp"
// and sit directly in the app-data folder's `backups`, compared as canonical
// paths so that ".." or links cannot lead elsewhere.

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

// `app_data`/backups.
std::filesystem::path backups_dir(const std::filesystem::path& app_data);

// The path as given when it names a valid scratch snapshot; otherwise the
// rule's one-line failure. The scratch file itself need not exist.
Result<std::filesystem::path> resolve_backup_scratch(const std::filesystem::path& app_data,
                                                     const std::string& scratch_path);

}  // namespace qv
