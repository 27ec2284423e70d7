/*
 * Imports a collection in two calls: staging unpacks the zip into a folder of its own, and
 * committing turns that folder into the live collection. Staging leaves the live files alone.
 * Committing first prepares the staged database, cleaning its settings and writing in the rows
 * this installation keeps, and checks its integrity before and after. Then it folds the live log,
 * swaps the media and replaces the database, in that order, so that a failed database step can
 * still undo the media swap. Both calls reserve the database names they work on when a facility is
 * given.
 */
#include "backups/portable/portable_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#include "archive/zip_reader.h"
#include "archive/unpack_caps.h"
#include "backups/restore/live_db_swap.h"
#include "backups/restore/media_swap.h"
#include "backups/portable/portable_settings.h"
#include "backups/sqlite_checks.h"
#include "backups/sqlite_header.h"
#include "collection/db_names.h"
#include "collection/local_setting_keys.h"
#include "lib/os_error.h"
#include "lib/sqlite.h"
#include "media/safe_paths.h"
#include "media/unique_fd.h"
#include "platform/sql_facility.h"

namespace qv {

namespace fs = std::filesystem;

// Staging and committing find the tree through this one path, so staging another archive discards
// the one before it.
fs::path import_staging_dir(const fs::path& app_data) { return app_data / "import-staging"; }

namespace {

using Hold = std::optional<platform::SqlFacility::Reservation>;

// Without a facility nothing is reserved and that counts as success. The reservation is moved into
// the caller's `hold`, so it lasts as long as the caller keeps that variable, beyond the return of
// this function.
Status reserve(platform::SqlFacility* facility, const std::string& name, Hold& hold, const std::string& step) {
  if (!facility) return {};
  auto reserved = facility->reserve(name);
  if (!reserved) return fail(step + reserved.error());
  hold.emplace(std::move(*reserved));
  return {};
}

// Where an entry goes, or nullopt when its name could lead anywhere else:
// only plain name components, no link, no NUL, not the swap marker.
std::optional<fs::path> entry_target(const fs::path& staging, const archive::ZipEntry& e) {
  if (e.is_symlink() || e.name.find('\0') != std::string::npos) return std::nullopt;
  auto target = join_inside(staging, e.name);
  // A name that resolves to the staging folder itself has no file to stand for, and the marker's
  // name belongs to the media swap, so an archive may not supply it. The marker is refused
  // directly below the staging folder; the same name deeper down passes.
  if (!target || *target == staging || *target == staging / kMediaSwapMarker) return std::nullopt;
  return target;
}

Status unpack_entry(const archive::ZipReader& zip, const archive::ZipEntry& e, const fs::path& target,
                    archive::UnpackBudget& budget) {
  std::error_code ec;
  if (e.is_directory()) {
    fs::create_directories(target, ec);
    if (ec) return with_step("mkdir", os_error_text(ec));
    return {};
  }
  // An archive may list a file without an entry for its folder, or list the folder later, so
  // parents are created here too.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return with_step("mkdir parent", os_error_text(ec));
  // O_TRUNC lets a later entry of the same name replace the earlier one entirely, with no tail of
  // a longer file left. O_NOFOLLOW makes the open fail if the last component is a link.
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return with_step("create entry", os_error_text(errno));
  if (auto st = budget.extract(zip, e, "zip entry: " + e.name, archive::fd_sink(out.get())); !st) return with_step("write entry", st.error());
  // close is checked because some file systems report a failed write only then.
  if (int err = out.close(); err != 0) return with_step("finish import entry", os_error_text(err));
  return {};
}

Status unpack(const fs::path& staging, const std::string& src_path) {
  UniqueFd fd(::open(src_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return with_step("open zip", os_error_text(errno));
  auto zip = archive::ZipReader::read(std::move(fd));
  if (!zip) return with_step("read zip", zip.error());

  // Every name is judged before anything is written. Sizes are not: the
  // archive declares them, so the caps and the free space are counted on
  // the bytes the decoders produce.
  // A whole media store may pass the caps meant for one package: the free
  // space (less the reserve) bounds the total instead.
  archive::UnpackCaps caps;
  // Lifts the limit on the total alone; the other caps keep their defaults.
  caps.total = std::numeric_limits<std::uint64_t>::max();
  auto budget = archive::UnpackBudget::for_folder(staging, caps);
  if (!budget) return with_step("unpack import", budget.error());
  if (auto st = budget->check_members(zip->entries().size()); !st) return with_step("unpack import", st.error());
  // targets[i] belongs to entries()[i]; the extraction loop relies on that pairing, so an entry
  // must not be skipped here without an index of its own.
  std::vector<fs::path> targets;
  for (const auto& e : zip->entries()) {
    auto target = entry_target(staging, e);
    if (!target) return fail("refusing unsafe zip entry: " + e.name);
    targets.push_back(*target);
  }

  for (std::size_t i = 0; i < targets.size(); ++i)
    if (auto st = unpack_entry(*zip, zip->entries()[i], targets[i], *budget); !st) return st;

  // One sync for the whole tree instead of one per file.
  UniqueFd folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs flushes the whole file system that holds the staging folder, so it can take longer than
  // the import's own size suggests. It has to follow the last entry to cover them all.
  if (!folder.valid() || ::syncfs(folder.get()) != 0) return with_step("finish import entry", os_error_text(errno));

  const fs::path db = staging / "collection.db";
  std::error_code ec;
  if (!fs::exists(db, ec)) return fail("import file has no collection.db — not an Quorvale collection");
  // Looks at the header alone, which turns away a file of another kind early. The full integrity
  // check waits until the commit.
  if (!has_sqlite_header(db)) return fail("imported collection.db is not a valid SQLite database");
  return {};
}

// One setting row of the receiving installation, carried into the import.
struct CarriedRow {
  bool local = true;  // local_settings, else settings
  std::string key, value;
  std::int64_t modified = 0;
};

// Reads key, value and modified of the current row.
Status read_row(sqlite3_stmt* s, CarriedRow& row, const char* what) {
  const char* names[] = {"key", "value", "modified"};
  // NULL must be ruled out before the columns are read: sqlite3_column_text returns a null pointer
  // for it, and building a std::string from that is undefined. The loop index is also the column
  // number, so queries must select key, value and modified in this order.
  for (int i = 0; i < 3; ++i)
    if (sqlite3_column_type(s, i) == SQLITE_NULL)
      return fail(std::string("read ") + what + " " + names[i] + ": NULL value");
  row.key = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  row.value = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
  row.modified = sqlite3_column_int64(s, 2);
  return {};
}

// Collects what the import must not overwrite: every row of local_settings, and from settings just
// the keys named by local_setting_keys. A missing live file or table contributes no rows, so a
// first import carries nothing over.
Result<std::vector<CarriedRow>> read_receiving_state(const fs::path& live) {
  std::vector<CarriedRow> rows;
  std::error_code ec;
  if (!fs::exists(live, ec)) return rows;
  auto conn = sql::Connection::open(live, sql::OpenOptions{.read_only = true, .foreign_keys = false});
  if (!conn) return with_step("open receiving installation state", conn.error());
  auto has_local = sql::table_exists(*conn, "local_settings");
  if (!has_local) return has_local.failure();
  if (*has_local) {
    auto stmt = conn->prepare("SELECT key, value, modified FROM local_settings");
    if (!stmt) return with_step("read receiving local settings", stmt.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return with_step("read receiving local settings", more.error());
      if (!*more) break;
      CarriedRow row;
      if (auto st = read_row(stmt->get(), row, "local"); !st) return st.failure();
      rows.push_back(std::move(row));
    }
  }
  auto has_settings = sql::table_exists(*conn, "settings");
  if (!has_settings) return has_settings.failure();
  if (*has_settings) {
    auto stmt = conn->prepare("SELECT key, value, modified FROM settings WHERE key = ?");
    if (!stmt) return with_step("read receiving setting", stmt.error());
    for (std::string_view key : local_setting_keys()) {
      const std::string step = "read receiving setting " + std::string(key);
      // One statement serves all keys. SQLite refuses a new binding on a statement that has been
      // stepped and not reset, so the reset comes first in each round.
      if (auto st = stmt->reset(); !st) return with_step(step, st.error());
      if (auto st = stmt->bind_text(1, std::string(key)); !st) return with_step(step, st.error());
      auto more = stmt->step();
      if (!more) return with_step(step, more.error());
      // A key this installation has not set is left out, so no row is written for it later.
      if (!*more) continue;
      CarriedRow row;
      row.local = false;
      if (auto st = read_row(stmt->get(), row, "setting"); !st) return st.failure();
      rows.push_back(std::move(row));
    }
  }
  // The statements live in the blocks above and are gone by now; an open one could keep SQLite
  // from closing the connection.
  if (auto st = conn->close(); !st) return with_step("close receiving installation state", st.error());
  return rows;
}

Status write_rows(sql::Connection& conn, const std::vector<CarriedRow>& rows, bool has_local, bool has_settings) {
  for (const auto& row : rows) {
    // A row whose table the imported database lacks is dropped, not treated as an error. With
    // local_settings missing and settings present, the local rows are skipped and the others still
    // written.
    if (row.local ? !has_local : !has_settings) continue;
    const std::string step = "restore receiving setting " + row.key;
    // The row keeps its old `modified` value, so carrying it over does not make the setting look
    // newly changed. Where `key` is unique, the receiving row replaces an imported one with the
    // same key.
    auto stmt = conn.prepare(row.local ? "INSERT OR REPLACE INTO local_settings(key,value,modified) VALUES(?,?,?)"
                                       : "INSERT OR REPLACE INTO settings(key,value,modified) VALUES(?,?,?)");
    if (!stmt) return with_step(step, stmt.error());
    if (auto st = stmt->bind_text(1, row.key); !st) return with_step(step, st.error());
    if (auto st = stmt->bind_text(2, row.value); !st) return with_step(step, st.error());
    if (auto st = stmt->bind_int(3, row.modified); !st) return with_step(step, st.error());
    if (auto st = stmt->step(); !st) return with_step(step, st.error());
  }
  return {};
}

Status restore_receiving_state(const fs::path& staged, const std::vector<CarriedRow>& rows) {
  if (rows.empty()) return {};
  auto conn = sql::Connection::open(staged, sql::OpenOptions{.foreign_keys = false});
  if (!conn) return with_step("open imported installation state", conn.error());
  auto has_local = sql::table_exists(*conn, "local_settings");
  if (!has_local) return has_local.failure();
  auto has_settings = sql::table_exists(*conn, "settings");
  if (!has_settings) return has_settings.failure();
  // All rows go in as one transaction: if the fifth of ten fails, the four before it are rolled
  // back too.
  if (auto st = conn->exec("BEGIN"); !st) return with_step("begin installation-state restore", st.error());
  if (auto st = write_rows(*conn, rows, *has_local, *has_settings); !st) {
    (void)conn->exec("ROLLBACK");
    return st;
  }
  if (auto st = conn->exec("COMMIT"); !st) {
    (void)conn->exec("ROLLBACK");
    return with_step("commit installation-state restore", st.error());
  }
  if (auto st = conn->close(); !st) return with_step("close imported installation state", st.error());
  return {};
}

}  // namespace

Status stage_import_zip(const fs::path& app_data, const std::string& src_path, platform::SqlFacility* facility) {
  Hold hold;
  // Reserved before the old staging folder is removed, so that a refused reservation leaves an
  // earlier staged import as it was.
  if (auto st = reserve(facility, platform::kStagedImportDbName, hold, "clear staging: "); !st) return st;
  const fs::path staging = import_staging_dir(app_data);
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec) return with_step("clear staging", os_error_text(ec));
  // create_directory returns false when the folder already exists, and that is refused too:
  // unpacking must start in a folder made by this call. Parents are not created, so the app-data
  // folder has to exist.
  if (!fs::create_directory(staging, ec) || ec) return with_step("create staging", os_error_text(ec));
  Status unpacked = unpack(staging, src_path);
  // Clears a partial tree so a later commit does not find it. The outcome of the removal is not
  // looked at; the caller gets the reason the unpacking failed.
  if (!unpacked) fs::remove_all(staging, ec);
  return unpacked;
}

Status commit_staged_import(const fs::path& app_data, const std::string& db_name, platform::SqlFacility* facility) {
  // The name becomes part of the live path below, so it is checked before it is used for anything.
  if (!is_allowed_db_name(db_name)) return fail("refusing to import into unexpected db: " + db_name);
  // The page closed both files; nothing may open them until this is done.
  Hold live_hold, staged_hold;
  if (auto st = reserve(facility, db_name, live_hold, "swap db: "); !st) return st;
  if (auto st = reserve(facility, platform::kStagedImportDbName, staged_hold, "swap db: "); !st) return st;

  const fs::path staging = import_staging_dir(app_data);
  const fs::path staged = staging / "collection.db";
  const fs::path live = app_data / db_name;
  std::error_code ec;
  if (!fs::exists(staged, ec)) return fail("no staged import to commit");
  if (!has_sqlite_header(staged)) return fail("staged import failed SQLite integrity check");
  // Two ways to fail: the check could not be run, or it ran and found damage. The first keeps its
  // own text, the second gets the fixed message.
  auto healthy = check_sqlite_integrity(staged);
  if (!healthy) return healthy.failure();
  if (!*healthy) return fail("staged import failed SQLite integrity check");

  // The live database is read before the staged one is altered and while it is still the receiving
  // installation's; after the swap these rows would be gone.
  auto carried = read_receiving_state(live);
  if (!carried) return carried.failure();
  // Cleaning must come before restoring: it then works on what the archive brought, and the rows
  // of this installation are added afterwards, out of its reach.
  if (auto st = clean_portable_settings(staged); !st) return st;
  if (auto st = restore_receiving_state(staged, *carried); !st) return st;
  // Both steps above wrote to the staged file, so the earlier check no longer speaks for it.
  auto sanitized = check_sqlite_integrity(staged);
  if (!sanitized) return sanitized.failure();
  if (!*sanitized) return fail("sanitized import failed SQLite integrity check");

  // The old log goes into the old file before anything moves, so that a
  // busy collection fails the import with nothing changed.
  if (auto st = fold_live_wal(live); !st) return with_step("swap db", st.error());
  // Media goes first because its swap can be undone. `swap` records what was done and has to reach
  // either the rollback or the finish below.
  auto swap = swap_media_dir(app_data, staging);
  if (!swap) return swap.failure();
  if (auto st = commit_staged_file(staged, live); !st) {
    roll_back_media_swap(app_data, staging, *swap);
    return with_step("swap db", st.error());
  }
  // Runs once the new database is in place, since the rollback above needs the swap unfinished.
  finish_media_swap(staging, *swap);
  return {};
}

}  // namespace qv
