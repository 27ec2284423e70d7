#pragma once
// Path joins that cannot leave their base folder, and writes that never leave
// a half-written file under the target's name: every create or replace goes
// through a flushed sibling temporary file that is renamed over the target.
// Failures carry the operating system's text unchanged ("<message> (os error
// N)"); callers put their own step in front.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

struct stat;

namespace qv {

// Joins `relative` under `base` component by component. Both "/" and "\"
// separate components, since stored paths and archive entries may come from
// Windows. Any component that is not a plain name refuses the join: a root,
// a drive ("C:", "C:x") or UNC prefix, "..", and "." unless it sits between
// names (a/./b is a/b, ./a is refused). An empty relative path yields the
// base itself. Never touches the file system.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& base, std::string_view relative);

// The temporary sibling of `target`: "." + file name + "." + tag + "." +
// Unix nanoseconds + ".tmp" in the target's own folder ("file" stands in for
// a missing file name). Never touches the file system.
std::filesystem::path sibling_temp_path(const std::filesystem::path& target, std::string_view tag);

// Creates the target's missing parent folders, writes `bytes` to a "write"
// temporary sibling, syncs it to disk and renames it over the target. On a
// failure after the folders exist the temporary file is removed and the
// previous target is left as it was.
Status write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

// As write_file_replacing, for a file that someone else may be editing
// (the target's folder must exist): the temporary gets `mode` and stays
// unnamed while it is written and synced where the file system allows it.
// Directly before the rename, the target's status must still satisfy
// `still_expected`; otherwise the temporary is removed, the target is left
// as it is and the answer is false. The target never shows other bytes than
// its own or `bytes`, and no temporary is left behind on any failure.
Result<bool> write_file_if_unchanged(const std::filesystem::path& target, std::string_view bytes, unsigned mode,
                                     const std::function<bool(const struct ::stat&)>& still_expected);

// As write_file_replacing, with a "copy" temporary sibling filled from
// `source` through 8 KiB buffers. Returns the number of bytes copied.
Result<std::uint64_t> copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

// As copy_file_atomic, but the finished temporary only takes the target's
// name when nothing is there (an atomic no-replace rename): a target that
// exists, or appears while the copy runs, is never replaced, and the answer
// is then nullopt. A kill or a failure mid-copy leaves no partial file
// under the target's name.
Result<std::optional<std::uint64_t>> copy_file_if_absent(const std::filesystem::path& source,
                                                         const std::filesystem::path& target);

// folder / (prefix + "-" + Unix nanoseconds + "-" + n) for the first n whose
// status cannot be read (links followed). Creates nothing.
std::filesystem::path unique_sibling_path(const std::filesystem::path& folder, std::string_view prefix);
// The same with the stamp given, for callers that already hold one.
std::filesystem::path unique_sibling_path(const std::filesystem::path& folder, std::string_view prefix,
                                          std::uint64_t nanos);

struct TreeMeasure {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Counts the regular files below `path` (links followed) and their bytes; a
// single file counts itself. A folder that reappears inside itself through a
// link (a loop) counts nothing the second time, so a loop neither recurses
// forever nor counts twice. The first I/O error ends the measure.
Result<TreeMeasure> measure_tree(const std::filesystem::path& path);

// Unix time in nanoseconds, 0 before 1970: the stamp in generated names.
std::uint64_t unix_nanos_now();

}  // namespace qv
