#include "backups/restore/live_db_swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "backups/sqlite_checks.h"
#include "backups/sqlite_header.h"
#include "lib/os_error.h"
#include "lib/sqlite.h"
#include "media/unique_fd.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// How long the checkpoint waits for other connections before it gives up.
constexpr int kCheckpointWaitMs = 2000;

Failure busy() { return fail("the collection is in use by another connection (its log could not be folded in)"); }

// What a failed checkpoint means: another connection holds the file (fail,
// nothing changed), or the old file is damaged and cannot keep its log
// anyway (go on: it is being replaced).
Status checkpoint_failure(sql::Connection& conn, const std::string& cause) {
  const int code = sqlite3_errcode(conn.get()) & 0xFF;
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return busy();
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return {};
  return fail("checkpoint: " + cause);
}

Status checkpoint(const fs::path& live) {
  auto conn = sql::Connection::open(live, sql::OpenOptions{.busy_timeout_ms = kCheckpointWaitMs, .foreign_keys = false});
  if (!conn) return fail("open " + live.filename().string() + ": " + conn.error());
  {
    auto stmt = conn->prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!stmt) return checkpoint_failure(*conn, stmt.error());
    auto row = stmt->step();
    if (!row) return checkpoint_failure(*conn, row.error());
    // One row: busy flag, log frames, frames folded in.
    if (*row && sqlite3_column_int(stmt->get(), 0) != 0) return busy();
  }
  if (auto st = conn->close(); !st) return fail("close " + live.filename().string() + ": " + st.error());
  return {};
}

Status remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail("delete " + path.filename().string() + ": " + os_error_text(errno));
  return {};
}

}  // namespace

Status fold_live_wal(const fs::path& live) {
  if (has_sqlite_header(live))
    if (auto st = checkpoint(live); !st) return st;
  if (auto st = remove_if_present(live.string() + "-wal"); !st) return st;
  return remove_if_present(live.string() + "-shm");
}

Status commit_staged_file(const fs::path& staged, const fs::path& live) {
  remove_wal_shm_files(staged);
  UniqueFd fd(::open(staged.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return fail(os_error_text(errno));
  fd.close();
  if (::rename(staged.c_str(), live.c_str()) != 0) return fail(os_error_text(errno));
  // The rename is done; a folder that cannot be synced changes nothing now.
  UniqueFd folder(::open(live.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return {};
}

}  // namespace qv
