#include "collection/legacy_migration.h"

#include <sys/stat.h>

#include <cstdint>
#include <system_error>

#include "backups/restore/live_db_swap.h"
#include "backups/mirror/mirror_missing_files.h"
#include "backups/sqlite_checks.h"
#include "media/safe_paths.h"
#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

bool exists_no_follow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Status create_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail("create " + path.string() + ": " + ec.message());
  if (!is_folder(path)) return fail("create " + path.string() + ": not a folder");
  return {};
}

// Copies what `to` lacks of `from`, never replacing a file that is there.
Status copy_missing(const fs::path& from, const fs::path& to) {
  if (auto st = create_folder(to); !st) return st;
  std::uint64_t copied = 0;
  if (auto st = mirror_missing_files(from, to, copied); !st)
    return fail("copy " + from.filename().string() + ": " + st.error());
  return {};
}

// Copy, verify, switch: the legacy file and its log are copied to
// "<name>.migrating", the log is folded in, the result must pass
// integrity_check, and only then does it take the final name (stale side
// files of that name deleted first, so no old log is replayed over it).
Status move_in_collection_file(const fs::path& legacy, const fs::path& app_data, const std::string& name) {
  const fs::path from = legacy / name;
  if (!exists_no_follow(from)) return {};
  const fs::path staged = app_data / (name + ".migrating");
  const fs::path target = app_data / name;
  remove_wal_shm_files(staged);
  if (auto copied = copy_file_atomic(from, staged); !copied) return fail("copy " + name + ": " + copied.error());
  const fs::path legacy_wal = legacy / (name + "-wal");
  if (exists_no_follow(legacy_wal))
    if (auto copied = copy_file_atomic(legacy_wal, staged.string() + "-wal"); !copied)
      return fail("copy " + name + "-wal: " + copied.error());
  if (auto st = fold_live_wal(staged); !st) return fail("checkpoint " + name + ": " + st.error());
  auto ok = check_sqlite_integrity(staged);
  if (!ok) return ok.failure();
  if (!*ok) return fail("copied " + name + " failed its integrity check");
  remove_wal_shm_files(target);
  if (auto st = commit_staged_file(staged, target); !st) return fail("move " + name + " into place: " + st.error());
  return {};
}

}  // namespace

Status write_legacy_migration_marker(const fs::path& app_data) {
  std::error_code ec;
  fs::create_directories(app_data, ec);
  if (ec) return fail("write legacy migration marker: " + ec.message());
  if (auto st = write_file_replacing(app_data / kLegacyMigrationMarker, "reset-or-migrated\n"); !st)
    return fail("write legacy migration marker: " + st.error());
  return {};
}

Status migrate_legacy_folder(const fs::path& legacy, const fs::path& app_data) {
  if (exists_no_follow(app_data / kLegacyMigrationMarker)) return {};
  if (exists_no_follow(app_data / "collection.db")) return {};
  if (!exists_no_follow(legacy / "collection.db")) return {};

  if (auto st = create_folder(app_data); !st) return st;
  for (const char* folder : {"media", "backups"})
    if (is_folder(legacy / folder))
      if (auto st = copy_missing(legacy / folder, app_data / folder); !st) return st;
  // collection.db last: its presence ends every later attempt.
  for (const char* name : {"collection-dev.db", "collection.db"})
    if (auto st = move_in_collection_file(legacy, app_data, name); !st) return st;
  return write_legacy_migration_marker(app_data);
}

Status migrate_legacy_collection() {
  auto app_data = platform::app_data_dir();
  if (!app_data) return app_data.failure();
  const fs::path parent = app_data->parent_path();
  if (parent.empty() || parent == *app_data) return {};
  return migrate_legacy_folder(parent / kLegacyAppIdentifier, *app_data);
}

}  // namespace qv
