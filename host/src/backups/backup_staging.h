#pragma once
// Taking the collection out of a backup archive: the one entry
// "collection.db" of a ".zip" backup, written to a file of the caller's
// choice so that it can be checked and scanned without touching the backup.

#include <filesystem>

#include "lib/result.h"

namespace qv {

// Extracts "collection.db" (any method the zip reader knows; its CRC-32 and
// size are checked) into `target`, created or truncated, then flushed and
// synced; refused before writing when the entry would not fit the free
// space. Failures: "open backup: ", "read backup: ", "backup zip is missing
// collection.db", "stage restore: ", "decompress: " and "finish staged
// restore: " + cause. After a failure `target` is removed.
Status stage_backup_collection(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace qv
