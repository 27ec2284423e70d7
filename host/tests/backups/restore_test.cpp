// Restore through the real host harness: archives from Info-ZIP and 7-Zip,
// collections from the sqlite3 tool, a writer killed by SIGKILL.

#include <gtest/gtest.h>

#include "backups/collection_fixture.h"
#include "backups/stdio_host.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qv::testing::make_collection;
using qv::testing::marker_of;
using qv::testing::names_in;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::sqlite;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::tree_files;
using qv::testing::write_text;
using qv::testing::zip_collection;

namespace {

// Gives each test its own data home and its own harness process, as gtest builds a fresh fixture
// per test. The order of the members matters: host is started with home's path, and members are
// destroyed in reverse, so the process has ended before its folders go.
class Restore : public ::testing::Test {
 protected:
  TempFolder home;
  TempFolder work;
  StdioHost host{home.path()};

  fs::path app() const { return host.app_data(); }
  fs::path backups() const { return app() / "backups"; }
  fs::path live() const { return app() / "collection.db"; }

  // Hands back the answer unchecked, so a test can look at either the success or the error text.
  // The second argument is there for the refusal of another database name.
  qv::testing::HostAnswer restore(const std::string& name, const std::string& db = "collection.db") {
    return host.call("restore_backup", {{"name", name}, {"dbName", db}});
  }
};

}  // namespace

TEST_F(Restore, ZipBackupReplacesTheLiveFileAndHealsOnlyMissingMedia) {
  make_collection(live(), "old");
  // Neither text is a real SQLite log or index. Both files must be gone after the restore, or
  // SQLite would find them beside a file they do not belong to.
  write_text(live().string() + "-wal", "stale log");
  write_text(live().string() + "-shm", "stale index");
  write_text(app() / "media/images/b.png", "live b");

  // The four names cover the cases: a.png is only in the mirror, b.png is in both places, c.png in
  // neither, and ../escape.png, taken from backups/media, would reach the file written to
  // backups/escape.png below.
  make_collection(work / "backup.db", "new", {"images/a.png", "images/b.png", "images/c.png", "../escape.png"});
  zip_collection(backups() / "100.zip", work / "backup.db");
  write_text(backups() / "media/images/a.png", "mirror a");
  write_text(backups() / "media/images/b.png", "mirror b");
  write_text(backups() / "escape.png", "outside the mirror");

  auto r = restore("100.zip");
  ASSERT_TRUE(r.ok) << r.error;
  // What unzip prints is the reference for the bytes. Comparing inside EXPECT_TRUE keeps two whole
  // databases out of the failure message.
  EXPECT_TRUE(read_text(live()) == run_command("unzip -p " + quoted(backups() / "100.zip") + " collection.db").output);
  EXPECT_EQ(marker_of(live()), "new\n");
  EXPECT_EQ(tree_files(app() / "media"),
            (std::map<std::string, std::string>{{"images/a.png", "mirror a"}, {"images/b.png", "live b"}}));
  EXPECT_FALSE(fs::exists(app() / "escape.png"));
  for (const char* side : {"collection.db-wal", "collection.db-shm", "collection.db.restore-tmp"})
    EXPECT_FALSE(fs::exists(app() / side)) << side;
}

// Archives from 7-Zip (Deflate64, BZip2), Python (LZMA) and scripted XZ and
// Zstandard entries restore like Info-ZIP's; a plain ".db" backup is copied;
// the external folder works the same way.
TEST_F(Restore, EveryArchiveKindAndPlainAndExternalBackupsRestore) {
  make_collection(work / "collection.db", "restored");
  const std::string w = "cd " + quoted(work.path()) + " && ";
  const std::string make_zip = std::string("python3 ") + QV_SOURCE_DIR + "/tests/archive/make_zip.py ";
  struct Case {
    std::string name;
    std::string command;  // writes the archive as out.zip in `work`
  };
  const Case cases[] = {
      {"1-deflate64.zip", "7z a -tzip -mm=Deflate64 out.zip collection.db"},
      {"2-bzip2.zip", "7z a -tzip -mm=BZip2 out.zip collection.db"},
      {"3-lzma.zip", "python3 -c \"import zipfile; z=zipfile.ZipFile('out.zip','w',zipfile.ZIP_LZMA); "
                     "z.write('collection.db'); z.close()\""},
      {"4-xz.zip", make_zip + "out.zip collection.db=collection.db:xz"},
      {"5-zstd.zip", make_zip + "out.zip collection.db=collection.db:zstd"},
  };
  for (const auto& c : cases) {
    // 7z a adds to an archive that exists, so a leftover out.zip would carry members of the
    // previous case.
    fs::remove(work / "out.zip");
    ASSERT_EQ(run_command(w + c.command + " >/dev/null 2>&1; echo $?").output, "0\n") << c.name;
    fs::create_directories(backups());
    fs::copy_file(work / "out.zip", backups() / c.name);
    // The marker starts as old each time, so reading restored afterwards can only come from this
    // archive.
    make_collection(live(), "old");
    auto r = restore(c.name);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(marker_of(live()), "restored\n") << c.name;
    // Also leaves no live file after the last case, so the plain backup below is restored where
    // there is nothing to replace.
    fs::remove(live());
  }

  fs::copy_file(work / "collection.db", backups() / "6-pre-migration-v21-to-v24.db");
  auto plain = restore("6-pre-migration-v21-to-v24.db");
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_TRUE(read_text(live()) == read_text(work / "collection.db"));

  const fs::path external = work / "drive";
  make_collection(work / "ext.db", "from external", {"images/x.png"});
  // The archive lies in Quorvale-Backups below the drive, while the request names only the drive:
  // the host adds the folder itself.
  zip_collection(external / "Quorvale-Backups/7.zip", work / "ext.db");
  write_text(external / "Quorvale-Backups/media/images/x.png", "x");
  auto ext = host.call("restore_from_external",
                       {{"destDir", external.string()}, {"name", "7.zip"}, {"dbName", "collection.db"}});
  ASSERT_TRUE(ext.ok) << ext.error;
  EXPECT_EQ(marker_of(live()), "from external\n");
  EXPECT_EQ(read_text(app() / "media/images/x.png"), "x");
  auto missing = host.call("restore_from_external",
                           {{"destDir", (work / "nowhere").string()}, {"name", "7.zip"}, {"dbName", "collection.db"}});
  EXPECT_EQ(missing.error, "backup not found: 7.zip");
}

// Every refusal leaves the live file and its side files as they were and no
// staging file behind.
TEST_F(Restore, RefusalsChangeNothing) {
  make_collection(live(), "old");
  write_text(live().string() + "-wal", "wal bytes");
  write_text(live().string() + "-shm", "shm bytes");
  const std::string before = read_text(live());

  fs::create_directories(backups());
  write_text(work / "note.txt", "just text");
  qv::testing::run_command("cd " + quoted(work.path()) + " && zip -q " + quoted(backups() / "1.zip") + " note.txt");
  write_text(work / "collection.db", "not a database at all, only text");
  zip_collection(backups() / "2.zip", work / "collection.db");
  // Bytes of a page overwritten as dd would: a few in a cell area make the
  // check report problems, more over a page header make it fail outright.
  auto damaged = [&](const std::string& name, int at, int count) {
    make_collection(work / name, "good");
    // Writes count letters Z at byte offset at. conv=notrunc keeps the rest of the file, which dd
    // would otherwise cut off after the written bytes.
    ASSERT_EQ(run_command("head -c " + std::to_string(count) + " /dev/zero | tr '\\0' Z | dd of=" +
                          quoted(work / name) + " bs=1 seek=" + std::to_string(at) + " conv=notrunc 2>/dev/null; echo $?")
                  .output,
              "0\n");
  };
  // The first call overwrites bytes 24580 to 24599, the second bytes 24576 to 24675. As 24576 is 6
  // × 4096, the second starts exactly on a 4096-byte boundary and the first four bytes after it.
  damaged("reported.db", 24580, 20);
  damaged("malformed.db", 24576, 100);
  zip_collection(backups() / "3.zip", work / "reported.db");
  fs::copy_file(work / "reported.db", backups() / "4.db");
  write_text(backups() / "5.zip", "not a zip");
  zip_collection(backups() / "6.zip", work / "malformed.db");
  // This path appears in the expected text for 6.zip, which shows that the check runs on the
  // staged copy in the app folder and not on the backup.
  const std::string staging = (app() / "collection.db.restore-tmp").string();

  struct Case {
    std::string name, db, error;
  };
  // The first case names an existing archive, so only the database name can cause the refusal.
  // x..zip has no separator and is refused for its two dots. 3.zip and 4.db hold the same damaged
  // database, so archives and plain copies must go through the same check.
  const Case cases[] = {
      {"1.zip", "other.db", "refusing to restore unexpected db: other.db"},
      {"..\\collection.db", "collection.db", "invalid backup name: ..\\collection.db"},
      {"a/b.zip", "collection.db", "invalid backup name: a/b.zip"},
      {"x..zip", "collection.db", "invalid backup name: x..zip"},
      {"9.zip", "collection.db", "backup not found: 9.zip"},
      {"1.zip", "collection.db", "backup zip is missing collection.db"},
      {"2.zip", "collection.db", "backup is not a valid SQLite database: 2.zip"},
      {"3.zip", "collection.db", "backup failed SQLite integrity check: 3.zip"},
      {"4.db", "collection.db", "backup failed SQLite integrity check: 4.db"},
      {"5.zip", "collection.db", "read backup: not a zip archive (no end of central directory record)"},
      {"6.zip", "collection.db",
       "backup failed SQLite integrity check: 6.zip: check sqlite integrity " + staging +
           ": database disk image is malformed"},
  };
  // The live files are written once and not renewed between cases, so a refusal that altered them
  // would also fail the cases after it.
  for (const auto& c : cases) {
    EXPECT_EQ(restore(c.name, c.db).error, c.error) << c.name;
    EXPECT_TRUE(read_text(live()) == before) << c.name;
    EXPECT_EQ(read_text(live().string() + "-wal"), "wal bytes") << c.name;
    EXPECT_EQ(read_text(live().string() + "-shm"), "shm bytes") << c.name;
    EXPECT_EQ(names_in(app()), (std::vector<std::string>{"backups", "collection.db", "collection.db-shm",
                                                         "collection.db-wal"}))
        << c.name;
  }
}

// While the page (the SQL facility) holds the live file, a restore is
// refused; once closed it goes through, and the file cannot be loaded
// meanwhile.
TEST_F(Restore, RefusedWhileTheSqlFacilityHoldsTheLiveFile) {
  make_collection(live(), "old");
  make_collection(work / "b.db", "new");
  zip_collection(backups() / "1.zip", work / "b.db");
  ASSERT_TRUE(host.call("sql_load", {{"db", "sqlite:collection.db"}}).ok);
  EXPECT_EQ(restore("1.zip").error, "commit restore: database collection.db is open; close it first");
  EXPECT_EQ(marker_of(live()), "old\n");
  ASSERT_TRUE(host.call("sql_close", {{"db", "sqlite:collection.db"}}).ok);
  auto r = restore("1.zip");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(marker_of(live()), "new\n");
}

// A writer killed with SIGKILL leaves committed frames in the live log. The
// restore folds them into the old file before it goes, so they are never
// replayed over the restored one.
TEST_F(Restore, AKilledWritersLogNeverReplaysOverTheRestoredFile) {
  make_collection(live(), "old");
  make_collection(work / "b.db", "new");
  zip_collection(backups() / "1.zip", work / "b.db");
  // JSON quoting of the path also makes a valid Python string. With automatic checkpoints off and
  // the process killed before it closes the connection, the commit stays in the log; the script
  // sets no journal mode, so the collection must already use WAL.
  const std::string writer =
      "import os, sqlite3\n"
      "c = sqlite3.connect(" + ordered_json(live().string()).dump() + ")\n"
      "c.execute('PRAGMA wal_autocheckpoint=0')\n"
      "c.execute(\"UPDATE marker SET v = 'written by the killed writer'\")\n"
      "c.executemany('INSERT INTO filler VALUES (?)', [('late row',)] * 300)\n"
      "c.commit()\n"
      "os.kill(os.getpid(), 9)\n";
  write_text(work / "writer.py", writer);
  run_command("python3 " + quoted(work / "writer.py"));
  // Without frames in the log the checks below would prove nothing, so the test stops here. This
  // also stands in for the script's exit status, which a killed process cannot report as success.
  ASSERT_GT(fs::file_size(live().string() + "-wal"), 0u) << "the writer left its log";

  auto r = restore("1.zip");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::exists(live().string() + "-wal"));
  EXPECT_EQ(marker_of(live()), "new\n");
  // A replayed log would bring back the 300 rows the writer committed.
  EXPECT_EQ(sqlite(live(), "SELECT count(*) FROM filler WHERE body = 'late row';"), "0\n");
  EXPECT_EQ(sqlite(live(), "PRAGMA integrity_check;"), "ok\n");
}
