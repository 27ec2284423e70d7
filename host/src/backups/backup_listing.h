#pragma once
// The finished backups of a folder, newest first, and pruning to the newest
// N. Only regular files (not links, not folders) with a backup name count;
// scratch, temporary and foreign files and the media mirror are never
// listed or touched.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qv {

struct BackupEntry {
  std::string name;
  std::uint64_t size_kb = 0;
  std::uint64_t timestamp_secs = 0;
  std::string label;
};

// A folder that cannot be read as a status (a missing one included) lists
// as empty; a failure to read its entries is "read_dir: " + cause. Equal
// timestamps keep the folder's enumeration order.
Result<std::vector<BackupEntry>> list_backup_entries(const std::filesystem::path& folder);

// The JSON array sent to the page, keys in the order name, size_kb,
// timestamp_secs, label.
std::string backup_entries_json(const std::vector<BackupEntry>& entries);

// Deletes every backup in `folder` but the newest `keep`; deletion failures
// are ignored. A missing folder is nothing to prune.
Status prune_backup_folder(const std::filesystem::path& folder, std::uint64_t keep);

}  // namespace qv
