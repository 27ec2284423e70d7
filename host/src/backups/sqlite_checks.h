#pragma once
// Checks on a SQLite file that is about to replace the collection, and the
// removal of a database's side files.

#include <filesystem>

#include "lib/result.h"

namespace qv {

// "PRAGMA integrity_check" on a new read-only connection: true exactly when
// it answers one row equal to "ok" in any letter case. Failures: "open
// sqlite integrity probe <path>: ...", "check sqlite integrity <path>: ...",
// "close sqlite integrity probe: ...".
Result<bool> check_sqlite_integrity(const std::filesystem::path& path);

// Deletes `db` + "-wal" and `db` + "-shm", ignoring failures.
void remove_wal_shm_files(const std::filesystem::path& db);

}  // namespace qv
