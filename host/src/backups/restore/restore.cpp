/*
 * Restores a backup by building a complete replacement file first and touching the live database
 * last. Names are checked, the database is reserved, and the backup is unpacked or copied to a
 * staging file that must pass a header and an integrity check. Media are healed next, from the
 * references in the staged file. Only then is the live log folded in and the staged file renamed
 * into place; a failure after staging begins goes through discard.
 */
#include "backups/restore/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "backups/backup_staging.h"
#include "backups/free_space.h"
#include "backups/restore/live_db_swap.h"
#include "backups/restore/restore_heal.h"
#include "backups/sqlite_checks.h"
#include "backups/sqlite_header.h"
#include "collection/db_names.h"
#include "lib/fd_io.h"
#include "lib/os_error.h"
#include "media/media_paths.h"
#include "media/unique_fd.h"
#include "platform/sql_facility.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Truncating lets a staging file left by a killed restore be written over. A symbolic link under
// that name is refused, so the write cannot land on the link's target.
Result<UniqueFd> create_staging(const fs::path& target) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) return fail("stage restore: " + os_error_text(errno));
  return fd;
}

// A write error may show up only at fsync or close, so both are checked before the copy counts as
// complete.
Status finish_staging(UniqueFd& fd) {
  if (::fsync(fd.get()) != 0) return fail("finish staged restore: " + os_error_text(errno));
  if (int err = fd.close(); err != 0) return fail("finish staged restore: " + os_error_text(err));
  return {};
}

// A plain ".db" backup is copied byte for byte.
Status stage_plain_backup(const fs::path& backup, const fs::path& target) {
  UniqueFd in(::open(backup.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in.valid() || ::fstat(in.get(), &st) != 0) return fail("stage restore: " + os_error_text(errno));
  // Asked before the target is created, so a full disk is reported before any byte is written.
  if (auto room = ensure_free_space(target.parent_path(), static_cast<std::uint64_t>(st.st_size)); !room)
    return fail("stage restore: " + room.error());
  auto out = create_staging(target);
  if (!out) return out.failure();
  char buffer[64 * 1024];
  for (;;) {
    // A read may return less than the buffer holds, so only zero means the end. One interrupted by
    // a signal is tried again.
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("stage restore: " + os_error_text(errno));
    }
    if (n == 0) break;
    if (int err = write_all(out->get(), buffer, static_cast<std::size_t>(n)); err != 0)
      return fail("stage restore: " + os_error_text(err));
  }
  return finish_staging(*out);
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned: a two-letter name minus the
  // four of ".zip" would wrap round to a huge offset.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

Status restore_backup_file(const fs::path& backup_dir, const fs::path& app_data, const std::string& name,
                           const std::string& db_name, platform::SqlFacility* facility) {
  // Both names become parts of paths below, so they are checked before any path is built. The
  // backup name must be a single component, and ".." is refused anywhere in it, so even "a..b.db"
  // is turned down.
  if (!is_allowed_db_name(db_name)) return fail("refusing to restore unexpected db: " + db_name);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return fail("invalid backup name: " + name);
  const fs::path backup = backup_dir / name;
  std::error_code ec;
  if (!fs::exists(backup, ec)) return fail("backup not found: " + name);

  // The page closes its connection first; while the restore runs nothing
  // may open the file again.
  std::optional<platform::SqlFacility::Reservation> hold;
  // The reservation is held in a local of the whole function, so it lasts past the final rename
  // and ends on every return.
  if (facility) {
    auto reserved = facility->reserve(db_name);
    if (!reserved) return fail("commit restore: " + reserved.error());
    hold.emplace(std::move(*reserved));
  }

  const fs::path live = app_data / db_name;
  // Staged in the live file's own folder, since a rename cannot cross file systems.
  const fs::path staging = app_data / (db_name + ".restore-tmp");
  auto discard = [&](Failure f) -> Status {
    ::unlink(staging.c_str());
    // Opening the staged database for the checks can leave side files next to it, so they go as
    // well.
    remove_wal_shm_files(staging);
    return f;
  };

  // The ending is matched by case: a backup named "x.ZIP" is copied as a plain file and then fails
  // the header check.
  Status staged = ends_with(name, ".zip") ? stage_backup_collection(backup, staging) : stage_plain_backup(backup, staging);
  if (!staged) return discard(staged.failure());
  if (!has_sqlite_header(staging)) return discard(fail("backup is not a valid SQLite database: " + name));
  auto healthy = check_sqlite_integrity(staging);
  // The check could not be run, so its cause is added. The next line is for a check that ran and
  // found damage.
  if (!healthy) return discard(fail("backup failed SQLite integrity check: " + name + ": " + healthy.error()));
  if (!*healthy) return discard(fail("backup failed SQLite integrity check: " + name));

  const fs::path backup_media = backup_dir / "media";
  // A backup without a media folder skips the healing. Healing comes before the swap, so that its
  // failure still leaves the old collection in place.
  if (fs::is_directory(backup_media, ec))
    if (auto healed = heal_restored_media(staging, backup_media, media_root(app_data)); !healed)
      return discard(healed.failure());

  // Left until the replacement is ready, because this is the first step that changes the live
  // database's files.
  if (auto folded = fold_live_wal(live); !folded) return discard(fail("commit restore: " + folded.error()));
  if (auto committed = commit_staged_file(staging, live); !committed)
    return discard(fail("commit restore: " + committed.error()));
  return {};
}

}  // namespace qv
