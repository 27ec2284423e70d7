#pragma once
// Replacing the live collection file with a staged one so that, whatever
// moment the program is killed, a restart finds either the old collection
// whole or the new one whole. The old file's write-ahead log is the danger:
// left beside the new file it would be replayed over it. So the log is
// first folded into the old file and deleted, and only then is the staged
// file synced and renamed over the live one.

#include <filesystem>

#include "lib/result.h"

namespace qv {

// Folds the live database's write-ahead log into it ("PRAGMA
// wal_checkpoint(TRUNCATE)") and deletes its "-wal" and "-shm" files. A
// missing live file, or one that is not a SQLite database, has no log worth
// keeping: its side files are deleted all the same. Fails, changing
// nothing, when another connection keeps the checkpoint from finishing.
Status fold_live_wal(const std::filesystem::path& live);

// Deletes the staged file's own side files, syncs it, renames it over
// `live` and syncs the folder. The cause of a failed sync or rename is the
// system's text; the staged file is left where it was.
Status commit_staged_file(const std::filesystem::path& staged, const std::filesystem::path& live);

}  // namespace qv
