#pragma once
// Reading a vault note and writing its identity line: the only write the
// program makes into a vault.

#include <string>

#include "lib/result.h"

namespace qv::obsidian {

// The note's UTF-8 text; failures as validate_vault_note_path, then
// "read note: <cause>".
Result<std::string> read_note(const std::string& root, const std::string& relative);

// Adds the identity line unless the front matter has one and returns the
// note's text afterwards. The note is replaced through a sibling temporary
// that keeps its mode, and only when, directly before the rename, it is
// still the file that was read (inode, size, times): a save made meanwhile is
// read again and the line added to it, so no save is lost and older text
// never shows at the note's path. Failures: "invalid eid", the path checks,
// "read note: <cause>", "write eid: <cause>".
Result<std::string> insert_eid(const std::string& root, const std::string& relative, const std::string& eid);

}  // namespace qv::obsidian
