/*
 * Runs SQLite's own integrity check on a database file, and deletes a database's side files. A
 * probe that cannot run is a failure, while a damaged database that could be read is a successful
 * answer of false.
 */
#include "backups/sqlite_checks.h"

#include <unistd.h>

#include <strings.h>

#include "lib/sqlite.h"

namespace qv {

namespace fs = std::filesystem;

Result<bool> check_sqlite_integrity(const fs::path& path) {
  auto conn = sql::Connection::open(path, sql::OpenOptions{.read_only = true, .foreign_keys = false});
  if (!conn) return fail("open sqlite integrity probe " + path.string() + ": " + conn.error());
  // The inner block ends the statement's life before close(), as an open statement keeps SQLite
  // from closing the connection.
  bool ok = false;
  {
    const std::string step = "check sqlite integrity " + path.string() + ": ";
    auto stmt = conn->prepare("PRAGMA integrity_check");
    if (!stmt) return fail(step + stmt.error());
    int rows = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(step + row.error());
      if (!*row) break;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
      if (++rows == 1) ok = text && ::strcasecmp(text, "ok") == 0;
    }
    ok = ok && rows == 1;
  }
  if (auto st = conn->close(); !st) return fail("close sqlite integrity probe: " + st.error());
  return ok;
}

void remove_wal_shm_files(const fs::path& db) {
  ::unlink((db.string() + "-wal").c_str());
  ::unlink((db.string() + "-shm").c_str());
}

}  // namespace qv
