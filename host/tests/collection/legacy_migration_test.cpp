// The move-in of a collection left by the earlier installation, run as the
// harness runs it at start-up (the same setup hook as the program): a fresh
// XDG_DATA_HOME holding the legacy sibling folder.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>

#include "backups/collection_fixture.h"
#include "backups/stdio_host.h"
#include "media/command_line.h"

namespace fs = std::filesystem;
using qv::testing::names_in;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::sqlite;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::tree_files;
using qv::testing::write_text;

namespace {

// Starts the harness on `home` with no requests: only the start-up steps
// run. Its standard error and exit status.
qv::testing::CommandRun start_harness(const fs::path& home, const std::string& wrapper = "") {
  // The order of the redirections matters: standard error first takes over the captured output,
  // and only then is standard output thrown away. Empty input means the harness finds no request
  // to answer. The wrapper stands after the assignment, so a command such as `timeout` passes the
  // variable on to the harness.
  return run_command("XDG_DATA_HOME=" + quoted(home) + " " + wrapper + " " + QV_STDIO_BIN +
                     " </dev/null 2>&1 >/dev/null");
}

// A legacy collection whose newest rows live only in its write-ahead log,
// as a program killed mid-session leaves it: `rows` rows in table t, the
// last `in_log` of them in collection.db-wal.
void make_legacy_collection(const fs::path& folder, int rows, int in_log) {
  // The database is built in a scratch folder because closing its last connection would fold the
  // log into the database and delete it. The legacy folder gets copies made before that.
  TempFolder scratch;
  const fs::path db = scratch / "collection.db";
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  auto exec = [&](const std::string& sql) { ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
  exec("PRAGMA journal_mode=WAL; CREATE TABLE t(n INTEGER);");
  // The recursive query yields `from` even when the range is empty, and the outer WHERE removes
  // it. With 5 rows and none in the log, the second call is (6, 5): the query yields 6, stops, and
  // inserts nothing.
  auto insert_range = [&](int from, int to) {
    exec("WITH RECURSIVE s(v) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT v + 1 FROM s WHERE v < " +
         std::to_string(to) + ") INSERT INTO t SELECT v FROM s WHERE v <= " + std::to_string(to) + ";");
  };
  insert_range(1, rows - in_log);
  // The checkpoint moves the first rows into the database file and empties the log; turning
  // automatic checkpoints off keeps the later ones in the log. For 50 rows with 20 in the log, 1
  // to 30 are in the file and 31 to 50 only in the log.
  exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint=0;");
  insert_range(rows - in_log + 1, rows);
  // Copied while the connection is open: the log still holds the last rows.
  fs::create_directories(folder);
  fs::copy_file(db, folder / "collection.db");
  // The -shm file is not copied: it is only an index of the log, and SQLite rebuilds it.
  fs::copy_file(db.string() + "-wal", folder / "collection.db-wal");
  sqlite3_close(conn);
}

// Maps each file's path below `root` to its bytes, leaving out files whose own name starts with a
// dot. A dot at the start of a parent folder's name does not leave a file out.
std::map<std::string, std::string> final_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto& [name, bytes] : tree_files(root))
    if (fs::path(name).filename().string()[0] != '.') out[name] = bytes;
  return out;
}

// `home` must stay the first member, because the other two paths are built from it during
// initialisation. Neither folder is created here, so a case starts with only what its arrangement
// writes.
struct Layout {
  TempFolder home;
  fs::path legacy = home / "com.brindlewick.app";
  fs::path app = home / "com.quorvale.app";
};

}  // namespace

TEST(LegacyMigration, MovesCollectionLogMediaAndBackupsInOnce) {
  Layout l;
  make_legacy_collection(l.legacy, 50, 20);
  write_text(l.legacy / "media/images/a.png", std::string("\x89PNG picture", 12));
  write_text(l.legacy / "media/deep/er/b.txt", "b");
  write_text(l.legacy / "backups/1700000000000.zip", "zip bytes");
  // Taken before the start, so the comparison below shows any file the migration added, changed or
  // removed in the legacy folder.
  const auto legacy_before = tree_files(l.legacy);

  auto run = start_harness(l.home.path());
  ASSERT_EQ(run.status, 0) << run.output;

  // Both numbers are 50 only if the log came along; the database file alone holds 30 rows.
  EXPECT_EQ(sqlite(l.app / "collection.db", "SELECT count(*), max(n) FROM t;"), "50|50\n");
  EXPECT_EQ(sqlite(l.app / "collection.db", "PRAGMA integrity_check;"), "ok\n");
  EXPECT_EQ(final_files(l.app / "media"), final_files(l.legacy / "media"));
  EXPECT_EQ(final_files(l.app / "backups"), final_files(l.legacy / "backups"));
  EXPECT_EQ(read_text(l.app / ".legacy-migration-complete"), "reset-or-migrated\n");
  EXPECT_FALSE(fs::exists(l.app / "collection.db.migrating"));
  EXPECT_EQ(tree_files(l.legacy), legacy_before) << "the legacy folder is only read";

  // The marker ends it: a file removed since is not copied again.
  fs::remove(l.app / "media/images/a.png");
  // The picture is still in the legacy folder, so a second copy would bring it back. Its absence
  // shows that the marker was honoured.
  ASSERT_EQ(start_harness(l.home.path()).status, 0);
  EXPECT_FALSE(fs::exists(l.app / "media/images/a.png"));
}

TEST(LegacyMigration, LeavesAloneWhatItMustNotTouch) {
  // Plain function pointers accept only lambdas without captures, so a case reaches its folders
  // through the `Layout` argument alone.
  struct Case {
    const char* name;
    void (*arrange)(Layout&);
    void (*check)(Layout&);
  };
  const Case cases[] = {
      {"a collection already here, no marker: nothing copied, no marker",
       [](Layout& l) {
         make_legacy_collection(l.legacy, 5, 0);
         write_text(l.legacy / "media/x.png", "x");
         qv::testing::make_collection(l.app / "collection.db", "current");
       },
       [](Layout& l) {
         EXPECT_EQ(qv::testing::marker_of(l.app / "collection.db"), "current\n");
         EXPECT_FALSE(fs::exists(l.app / "media/x.png"));
         EXPECT_FALSE(fs::exists(l.app / ".legacy-migration-complete"));
       }},
      {"only collection-dev.db in the legacy folder: nothing copied",
       [](Layout& l) { write_text(l.legacy / "collection-dev.db", "dev"); },
       [](Layout& l) {
         EXPECT_FALSE(fs::exists(l.app / "collection-dev.db"));
         EXPECT_FALSE(fs::exists(l.app / ".legacy-migration-complete"));
       }},
      {"a media file of the same name here is kept",
       [](Layout& l) {
         make_legacy_collection(l.legacy, 3, 1);
         write_text(l.legacy / "media/same.png", "legacy");
         write_text(l.app / "media/same.png", "mine");
       },
       [](Layout& l) {
         // A file already here wins over the legacy one and does not count as a failure, so the
         // marker is still written.
         EXPECT_EQ(read_text(l.app / "media/same.png"), "mine");
         EXPECT_TRUE(fs::exists(l.app / ".legacy-migration-complete"));
       }},
  };
  for (const Case& c : cases) {
    Layout l;
    c.arrange(l);
    auto run = start_harness(l.home.path());
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.output;
    c.check(l);
  }
}

TEST(LegacyMigration, AFailedCopyStopsStartUpWithoutMarkerAndIsRetried) {
  struct Case {
    const char* name;
    void (*arrange)(Layout&);
  };
  // In the first case the collection itself is good, but a plain file blocks the place of the
  // media folder. In the second, 8192 bytes of one letter have no SQLite header and cannot pass as
  // a database.
  const Case cases[] = {
      {"media here is a file",
       [](Layout& l) {
         make_legacy_collection(l.legacy, 3, 1);
         write_text(l.legacy / "media/a.png", "a");
         write_text(l.app / "media", "a file where the folder goes");
       }},
      {"the legacy collection fails its check",
       [](Layout& l) { write_text(l.legacy / "collection.db", std::string(8192, 'j')); }},
  };
  for (const Case& c : cases) {
    Layout l;
    c.arrange(l);
    const auto legacy_before = tree_files(l.legacy);
    auto run = start_harness(l.home.path());
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.output.find("error encountered during setup hook: legacy collection migration failed: "),
              std::string::npos)
        << c.name << ": " << run.output;
    EXPECT_FALSE(fs::exists(l.app / ".legacy-migration-complete")) << c.name;
    // A collection already in place makes a later start skip the move-in, as the test above shows.
    // One left behind by a failed copy would therefore cut off the remaining media for good.
    EXPECT_FALSE(fs::exists(l.app / "collection.db")) << c.name;
    EXPECT_EQ(tree_files(l.legacy), legacy_before) << c.name;
  }
}

TEST(LegacyMigration, AKilledCopyIsMadeWholeByTheNextStart) {
  Layout l;
  make_legacy_collection(l.legacy, 100, 30);
  // Sixty files of 2 MiB each, about 120 MiB in all, give the kill a copy to interrupt. The number
  // at the end makes each file's bytes differ, so mixed-up files would show.
  const std::string block(2 << 20, 'm');
  for (int i = 0; i < 60; ++i) write_text(l.legacy / ("media/f" + std::to_string(i) + ".bin"), block + std::to_string(i));
  // Killed at some moment of the copy (where exactly does not matter: no
  // moment may leave a half file under a final name).
  start_harness(l.home.path(), "timeout -s KILL 0.08");
  // Checks whatever has a final name by now, which may be nothing at all: missing files are fine
  // here, half files are not.
  for (auto& [name, bytes] : final_files(l.app / "media"))
    EXPECT_EQ(bytes, read_text(l.legacy / "media" / name)) << name;

  // The next start needs no clean-up by hand: it has to complete the media and the collection,
  // including the 30 rows from the log, and then write the marker.
  ASSERT_EQ(start_harness(l.home.path()).status, 0);
  EXPECT_EQ(final_files(l.app / "media"), final_files(l.legacy / "media"));
  EXPECT_EQ(sqlite(l.app / "collection.db", "SELECT count(*) FROM t;"), "100\n");
  EXPECT_EQ(read_text(l.app / ".legacy-migration-complete"), "reset-or-migrated\n");
}
