#pragma once
// The unused-media cleanup: which files of the store (`media`) and of the
// backup media mirror (`backups/media`) neither the live collection nor any
// kept backup refers to, and, in a real run, moving them into a dated trash
// batch after repairing the mirror. A dry run computes the same report and
// changes nothing.

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/result.h"

namespace qv {

struct MediaCleanupReport {
  std::uint64_t kept_files = 0;
  std::uint64_t unused_files = 0;
  std::uint64_t unused_bytes = 0;
  std::uint64_t live_unused_files = 0;
  std::uint64_t live_unused_bytes = 0;
  std::uint64_t backup_unused_files = 0;
  std::uint64_t backup_unused_bytes = 0;
  std::uint64_t repaired_backup_files = 0;
  std::uint64_t missing_referenced_files = 0;
  std::uint64_t trashed_files = 0;
  std::uint64_t trashed_bytes = 0;
  std::uint64_t expired_trash_files = 0;
  std::uint64_t expired_trash_bytes = 0;
  std::string trash_dir;
};

// The report as the page receives it, keys in the order above.
std::string media_cleanup_report_json(const MediaCleanupReport& report);

// A file changed less than this long before the run is kept whatever the
// references say: it may have been written after the snapshot was taken.
inline constexpr std::int64_t kRecentMediaSecs = 86'400;

struct MediaGcRun {
  bool real = false;       // move, repair and purge; otherwise a dry run
  std::uint64_t now = 0;   // Unix seconds of the run
};

// The whole cleanup over the app-data folder with the page's scratch
// snapshot of the live collection; the scratch is deleted at the end
// whatever the outcome once it has passed the scratch rule. The mirror is
// repaired whatever `backup_include_media` says, since kept backups may need
// the files even while new backups leave media out.
Result<MediaCleanupReport> run_media_gc(const std::filesystem::path& app_data, const std::string& snapshot_path,
                                        const MediaGcRun& run);

}  // namespace qv
