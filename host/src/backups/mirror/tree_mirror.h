#pragma once
// The walk behind every folder mirror of the backups: the local media
// mirror filled from the store, the external media copy, and the restore's
// heal. Each folder of the source gets its counterpart below the target and
// each file goes through the caller's step, which decides whether to copy.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "lib/result.h"

namespace qv {

// What to do with one source file for its counterpart path; true when it
// copied something.
using MirrorFileStep =
    std::function<Result<bool>(const std::filesystem::path& source, const std::filesystem::path& target)>;

// Walks `source`, following links to folders; a folder met again inside
// itself (a link loop) is not walked a second time. Each folder's
// counterpart below `target` is created with its parents, each regular file
// (links followed) goes through `step`, and other kinds of entries (pipes,
// sockets, devices) are passed over, since opening them could block. Copies
// are counted in `copied`. The first failure of a listing, an entry, a
// folder creation or a step ends the walk with the operating system's text;
// what was copied before stays.
Status mirror_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                   const MirrorFileStep& step, std::uint64_t& copied);

}  // namespace qv
