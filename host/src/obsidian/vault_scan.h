#pragma once
// Lists every note of a vault: a recursive walk from the canonical root that
// never enters skipped folders, never follows links to folders, and lists a
// link to a note under its target's path when the target stays in the vault.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.h"

namespace qv::obsidian {

struct VaultNoteEntry {
  std::string absolute_path;  // canonical
  std::string relative_path;  // "/" separators
  std::int64_t modified = 0;  // Unix ms, 0 at or before 1970
  std::int64_t size = 0;
};

// Sorted by relative path, byte by byte. The first unreadable folder, entry,
// note path or status fails the whole scan.
Result<std::vector<VaultNoteEntry>> scan_vault(const std::string& root);

// The entries as the JSON array the page receives.
std::string vault_notes_json(const std::vector<VaultNoteEntry>& entries);

}  // namespace qv::obsidian
