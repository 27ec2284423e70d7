#pragma once
// The portable import in two steps with the page's own check in between:
// staging unpacks an archive into `import-staging` (every entry name kept
// inside it, nothing but folders and files created, refused before a byte
// is written when it would not fit), and the commit checks the staged
// database again, makes it portable, carries this installation's
// device-local settings into it, and swaps it and the media folder in.

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

namespace platform {
class SqlFacility;
}

// `app_data`/import-staging.
std::filesystem::path import_staging_dir(const std::filesystem::path& app_data);

// Unpacks the archive at `src_path` into a fresh staging folder. A failure
// deletes the staging folder, so that a partial import can never be
// committed. `facility`, when given, must not hold the staged database.
Status stage_import_zip(const std::filesystem::path& app_data, const std::string& src_path,
                        platform::SqlFacility* facility);

// Commits the staged import over `app_data`/`db_name` and its media folder.
Status commit_staged_import(const std::filesystem::path& app_data, const std::string& db_name,
                            platform::SqlFacility* facility);

}  // namespace qv
