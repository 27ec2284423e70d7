#pragma once
// The app trash of the unused-media cleanup: `media-trash` in the app-data
// folder holds one batch folder per run, named by the run's Unix seconds,
// with the parts `media` and `backup-media` below which moved files keep
// their media paths. A batch expires 30 days after its name; folders whose
// names are not unsigned decimal numbers are never measured or deleted.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/result.h"
#include "media/media_walk.h"
#include "media/safe_paths.h"

namespace qv {

inline constexpr std::uint64_t kTrashRetentionSecs = 2'592'000;  // 30 days

// `app_data`/media-trash.
std::filesystem::path media_trash_root(const std::filesystem::path& app_data);

// Moves one file taken from `root` to `batch`/`part`/<media path>, then
// removes the folders it emptied, up to but not including `root`. Answers
// whether the file was moved: one that no longer exists is passed over and
// answers false, so that it is not counted. Failures: "unsafe trash path: ",
// "create trash parent: ", "move media to trash: " + cause.
Result<bool> move_to_trash(const MediaEntry& entry, const std::filesystem::path& root,
                           const std::filesystem::path& batch, std::string_view part);

// Files and bytes in the batches expired at `now` (now >= name + 30 days).
// Nothing when the trash folder cannot be read as a status. Failures: "read
// media trash: ", "read trash entry: ", "measure trash: " + cause.
Result<TreeMeasure> measure_expired_trash(const std::filesystem::path& app_data, std::uint64_t now);

// Measures the expired batches (the answer), deletes them with everything
// inside ("purge old media trash: " + cause), and removes the trash folder
// once it is empty.
Result<TreeMeasure> purge_expired_trash(const std::filesystem::path& app_data, std::uint64_t now);

}  // namespace qv
