/*
 * Deletes the collection's files and folders under the app-data folder, in two strengths. The full
 * reset runs the common one first, marker included, and goes on to staging, parked media, backups
 * and the legacy folder only if that succeeded. Nothing is undone on failure: what was deleted
 * before the failing step stays deleted. What is already missing counts as done, so a reset can be
 * run again.
 */
#include "collection/factory_reset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "collection/db_names.h"
#include "collection/legacy_migration.h"
#include "lib/os_error.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// lstat looks at the entry itself, so a dangling link counts as present and gets removed too.
bool present(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Deletes a folder and everything inside; links inside are removed, never
// followed. A missing folder is no failure.
Status remove_tree(const fs::path& path, const std::string& label) {
  if (!present(path)) return {};
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return fail(label + ": " + ec.message());
  return {};
}

}  // namespace

Status ensure_resettable_db_name(const std::string& db_name) {
  if (!is_allowed_db_name(db_name)) return fail("refusing to reset unexpected db: " + db_name);
  return {};
}

Status reset_collection_files(const fs::path& app_data, const std::string& db_name) {
  if (auto st = ensure_resettable_db_name(db_name); !st) return st;
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    const fs::path file = app_data / (db_name + suffix);
    if (!present(file)) continue;
    // ENOENT here means the file vanished after the check, which is the wanted result.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
      return fail("remove " + file.string() + ": " + os_error_text(errno));
  }
  for (const char* folder : {"media", "media-trash"})
    if (auto st = remove_tree(app_data / folder, std::string("remove ") + folder); !st) return st;
  return write_legacy_migration_marker(app_data);
}

Status reset_including_backups(const fs::path& app_data, const std::string& db_name) {
  if (auto st = reset_collection_files(app_data, db_name); !st) return st;
  if (auto st = ensure_resettable_db_name(db_name); !st) return st;

  const fs::path restore_tmp = app_data / (db_name + ".restore-tmp");
  if (present(restore_tmp) && ::unlink(restore_tmp.c_str()) != 0 && errno != ENOENT)
    return fail("remove restore temp " + restore_tmp.string() + ": " + os_error_text(errno));

  if (auto st = remove_tree(app_data / "apkg-staging", "remove apkg staging"); !st) return st;

  if (present(app_data)) {
    std::error_code ec;
    fs::directory_iterator it(app_data, ec);
    if (ec) return fail("read app data dir: " + ec.message());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return fail("read app data entry: " + ec.message());
      const std::string name = it->path().filename().string();
      if (name.rfind("media.import-old-", 0) != 0) continue;
      // A link or a file of that name is left; only a parked folder goes.
      if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
      if (auto st = remove_tree(it->path(), "remove parked import media"); !st) return st;
    }
    // A failed increment makes the iterator equal to end, so the loop stops as if finished; this
    // check tells the two apart.
    if (ec) return fail("read app data entry: " + ec.message());
  }

  if (auto st = remove_tree(app_data / "backups", "remove backups"); !st) return st;

  const fs::path parent = app_data.parent_path();
  // An app_data of /a/app gives /a/com.brindlewick.app; a bare relative name has no parent and the
  // root is its own, so neither has a sibling to delete.
  if (!parent.empty() && parent != app_data) {
    const fs::path legacy = parent / kLegacyAppIdentifier;
    if (auto st = remove_tree(legacy, "remove legacy app data " + legacy.string()); !st) return st;
  }
  return {};
}

}  // namespace qv
