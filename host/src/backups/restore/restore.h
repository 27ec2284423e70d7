#pragma once
// Restoring a backup over the live collection: the backup is staged beside
// the live file as "<db>.restore-tmp", proven to be a healthy SQLite
// database, the media it needs are healed from the backup's media mirror,
// and only then does it replace the live file (see live_db_swap.h). Every
// failure leaves the live database and its side files as they were.

#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

namespace platform {
class SqlFacility;
}

// Restores the backup `name` of `backup_dir` over `app_data`/`db_name`.
// `facility`, when given, must not hold the live file open, and cannot load
// it while the restore runs.
Status restore_backup_file(const std::filesystem::path& backup_dir, const std::filesystem::path& app_data,
                           const std::string& name, const std::string& db_name, platform::SqlFacility* facility);

}  // namespace qv
