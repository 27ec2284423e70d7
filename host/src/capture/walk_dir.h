#pragma once
// Lists every regular file below a folder, links followed, depth first in the
// order the file system returns the entries. Each directory is entered once
// (by device and inode), so a link back to an ancestor ends instead of
// looping. Names are returned as UTF-8 text (invalid bytes as U+FFFD).

#include <string>
#include <vector>

#include "lib/result.h"

namespace qv::capture {

// "not a directory: <dir>" when `dir` (links followed) is not a directory or
// does not exist; "walk: <dir>: <os error>" when a directory cannot be read.
Result<std::vector<std::string>> walk_dir(const std::string& dir);

}  // namespace qv::capture
