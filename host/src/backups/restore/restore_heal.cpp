#include "backups/restore/restore_heal.h"

#include <sys/stat.h>

#include "backups/mirror/mirror_missing_files.h"
#include "lib/os_error.h"
#include "media/reference_scan.h"
#include "media/safe_paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Anything at all under the name, a dangling link included: never replaced.
bool taken(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Status heal_restored_media(const fs::path& staged_db, const fs::path& backup_media, const fs::path& app_media) {
  std::error_code ec;
  fs::create_directories(app_media, ec);
  if (ec) return fail("create restored media dir: " + os_error_text(ec));

  auto refs = collect_media_refs(staged_db);
  if (!refs) {
    // Without the list of what the collection needs, bring back everything
    // the live store lacks.
    std::uint64_t copied = 0;
    if (auto st = mirror_missing_files(backup_media, app_media, copied); !st)
      return fail("heal restored media: " + st.error());
    return {};
  }
  for (const std::string& ref : *refs) {
    auto source = join_inside(backup_media, ref);
    auto target = join_inside(app_media, ref);
    if (!source || !target || ref.empty()) continue;
    if (!fs::is_regular_file(*source, ec) || taken(*target)) continue;
    if (auto copied = copy_file_atomic(*source, *target); !copied) return fail("heal restored media: " + copied.error());
  }
  return {};
}

}  // namespace qv
