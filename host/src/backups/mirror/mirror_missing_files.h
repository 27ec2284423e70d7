#pragma once
// Copies into a mirror what it lacks, never touching what it has: the bulk
// sync of the backup media mirror and the restore's media heal share it.

#include <cstdint>
#include <filesystem>

#include "lib/result.h"

namespace qv {

// Copies every file below `source` that has nothing at the same relative
// path below `target` (folders created as needed), counting the copies in
// `copied`. An existing target is never replaced, even when its content
// differs. Each copy goes through a synced temporary sibling that takes the
// final name with a no-replace rename, so an interrupted run leaves no
// truncated file under a final name, and a file that appears at the target
// meanwhile wins. Failures are the operating system's text (see mirror_tree).
Status mirror_missing_files(const std::filesystem::path& source, const std::filesystem::path& target,
                            std::uint64_t& copied);

}  // namespace qv
