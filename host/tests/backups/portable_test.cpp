// Portable export and import through the real host harness, with archives
// read by Info-ZIP and hostile ones written by Python's zipfile.

#include <gtest/gtest.h>

#include "backups/collection_fixture.h"
#include "backups/stdio_host.h"
#include "backups/tracer.h"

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

// Device settings, a collection setting, a trigger, a view with a double
// quote in its name, and full-text rows.
const std::string kRichSchema =
    "INSERT INTO settings VALUES('theme', 'light', 5), ('review_daily_limit', '77', 6), ('update_channel', 'beta', 7);"
    "INSERT INTO local_settings VALUES('theme', 'light', 8), ('ui_scale', '1.2', 9);"
    "CREATE VIRTUAL TABLE notes_fts USING fts5(body);"
    "INSERT INTO notes_fts VALUES('glacier valley'), ('carbon cycle');"
    "CREATE TRIGGER marker_au AFTER UPDATE ON marker BEGIN SELECT 1; END;"
    "CREATE VIEW \"a\"\"b\" AS SELECT v FROM marker;";

// Gives each test a host on its own home and a work folder outside the app data for archives and
// hand-made databases. An export goes from make_collection through snapshot_of to export_to. An
// import takes two commands: stage_import_zip unpacks and checks the archive in import-staging,
// then commit_import swaps the database and media into place.
class Portable : public ::testing::Test {
 protected:
  TempFolder home;
  TempFolder work;
  // Declared after home because it is built from home's path; members are destroyed in reverse, so
  // the host goes before its folder does.
  StdioHost host{home.path()};

  fs::path app() const { return host.app_data(); }
  fs::path live() const { return app() / "collection.db"; }

  // A scratch snapshot of `db`, named by get_backup_path.
  fs::path snapshot_of(const fs::path& db) {
    auto path = host.call("get_backup_path");
    EXPECT_TRUE(path.ok) << path.error;
    fs::path scratch = path.value.get<std::string>();
    // VACUUM INTO writes a complete copy to a new file and prints nothing on success, hence the
    // empty string expected here.
    EXPECT_EQ(sqlite(db, "VACUUM INTO '" + scratch.string() + "';"), "");
    return scratch;
  }

  // Hands back the raw answer without checking it, so the failure tests can use it as well.
  qv::testing::HostAnswer export_to(const fs::path& dest, const fs::path& scratch) {
    return host.call("export_collection_zip", {{"destPath", dest.string()}, {"snapshotPath", scratch.string()}});
  }
};

}  // namespace

TEST_F(Portable, ExportWritesTheCleanedCollectionThenTheMediaTree) {
  make_collection(live(), "exported", {"images/a.png"}, kRichSchema);
  write_text(app() / "media/images/a.png", "png bytes");
  write_text(app() / "media/pdfs/deep/b.pdf", "pdf bytes");
  fs::create_directories(app() / "media/empty");
  // Points outside the media folder; an export that followed links would pack a system file.
  fs::create_symlink("/etc/passwd", app() / "media/images/link.png");
  const fs::path scratch = snapshot_of(live());
  const fs::path dest = work / "out.zip";
  write_text(dest, "an older export");

  auto r = export_to(dest, scratch);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(names_in(work.path()), std::vector<std::string>{"out.zip"}) << "no temporary left beside it";
  EXPECT_TRUE(fs::exists(scratch)) << "the page finalizes the scratch afterwards";
  // Only the scratch remains, so the cleaned copy made during the export has been removed.
  EXPECT_EQ(names_in(app() / "backups"), std::vector<std::string>{scratch.filename().string()});

  auto listing = run_command("zipinfo " + quoted(dest)).output;
  // With -1, zipinfo prints one name per line. The searches below include the line end, so that
  // media/pdfs/ does not also match media/pdfs/deep/.
  auto names = run_command("zipinfo -1 " + quoted(dest)).output;
  // The database first; each folder before its contents; no link.
  EXPECT_EQ(names.substr(0, 14), "collection.db\n");
  for (const char* name : {"media/images/\n", "media/images/a.png\n", "media/pdfs/\n", "media/pdfs/deep/\n",
                           "media/pdfs/deep/b.pdf\n", "media/empty/\n"})
    EXPECT_NE(names.find(name), std::string::npos) << name << " in\n" << names;
  EXPECT_LT(names.find("media/pdfs/\n"), names.find("media/pdfs/deep/\n"));
  EXPECT_LT(names.find("media/pdfs/deep/\n"), names.find("media/pdfs/deep/b.pdf\n"));
  EXPECT_EQ(names.find("link.png"), std::string::npos);
  EXPECT_EQ(names.find("media/\n"), std::string::npos) << "the media folder itself has no entry";
  // Nine is the length of "png bytes" and of "pdf bytes". Files are expected deflated with mode
  // 0644, folders stored with mode 0755.
  EXPECT_NE(listing.find("-rw-r--r--  2.0 unx        9 b- defN"), std::string::npos) << listing;
  EXPECT_NE(listing.find("drwxr-xr-x  2.0 unx        0 b- stor"), std::string::npos) << listing;

  ASSERT_EQ(run_command("cd " + quoted(work.path()) + " && unzip -q out.zip collection.db").status, 0);
  const fs::path db = work / "collection.db";
  // The trigger and the view must be gone, including the view whose name holds a double quote and
  // so needs correct quoting to be dropped.
  EXPECT_EQ(sqlite(db, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view');"), "");
  // theme and update_channel belong to the device and are removed; the review limit belongs to the
  // collection and travels with it.
  EXPECT_EQ(sqlite(db, "SELECT key, value FROM settings ORDER BY key;"), "review_daily_limit|77\n");
  EXPECT_EQ(sqlite(db, "SELECT count(*) FROM local_settings;"), "0\n");
  // MATCH reads the full-text index and not just the stored text, so this shows the index came
  // through the cleaning.
  EXPECT_EQ(sqlite(db, "SELECT body FROM notes_fts WHERE notes_fts MATCH 'glacier';"), "glacier valley\n");
  EXPECT_EQ(sqlite(db, "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(Portable, ExportFailuresLeaveNothingBehind) {
  make_collection(live(), "x");
  const fs::path scratch = snapshot_of(live());
  // The scratch is valid here and only the destination folder is missing. The scratch must stay,
  // with no cleaned copy beside it.
  auto no_folder = export_to(work / "missing/out.zip", scratch);
  EXPECT_EQ(no_folder.error, "create zip: No such file or directory (os error 2)");
  EXPECT_EQ(names_in(app() / "backups"), std::vector<std::string>{scratch.filename().string()});

  auto missing = export_to(work / "out.zip", app() / "backups/5.dbtmp");
  EXPECT_EQ(missing.error, "export snapshot missing");
  // This file does not exist either, but its location is refused before its absence is noticed.
  auto outside = export_to(work / "out.zip", work / "5.dbtmp");
  EXPECT_EQ(outside.error, "backup scratch is outside the app backup directory");
  EXPECT_EQ(names_in(work.path()), std::vector<std::string>{});
}

// A full disk while writing the archive: a clear text, the old archive at
// the destination untouched, no temporaries anywhere. strace attaches to
// the running host and fails the Nth write of the thread that runs the
// export: the first is the cleaned copy, later ones the archive.
TEST_F(Portable, ExportOntoAFullDiskKeepsTheOldArchive) {
  make_collection(live(), "x");
  // Random bytes hardly compress, so the archive needs many writes and the later fault positions
  // are reached. Repeated text would shrink to a few writes.
  write_text(app() / "media/images/a.png", run_command("head -c 1000000 /dev/urandom").output);
  const fs::path scratch = snapshot_of(live());
  const fs::path dest = work / "out.zip";
  write_text(dest, "previous export");
  for (int when : {1, 30, 100}) {
    // Attached anew in each round, so that the count of writes starts again from one.
    auto tracer = qv::testing::attach_tracer(host.pid(), "-e trace=write -e inject=write:error=ENOSPC:when=" +
                                                             std::to_string(when));
    auto r = export_to(dest, scratch);
    // Ends the fault injection before the results are checked and the next export starts.
    tracer.reset();
    // The text before the system message depends on the step that failed, so only the common part
    // is checked.
    EXPECT_NE(r.error.find("No space left on device (os error 28)"), std::string::npos) << when << r.error;
    EXPECT_EQ(read_text(dest), "previous export") << when;
    EXPECT_EQ(names_in(work.path()), std::vector<std::string>{"out.zip"}) << when;
    EXPECT_EQ(names_in(app() / "backups"), std::vector<std::string>{scratch.filename().string()}) << when;
  }
  ASSERT_TRUE(export_to(dest, scratch).ok) << "and with room it works";
  // unzip -t unpacks each entry in memory and compares its CRC, without writing files.
  EXPECT_EQ(run_command("unzip -tq " + quoted(dest)).status, 0);
}

// Export here, import into another installation: counts and full-text rows
// survive, the receiving device keeps its own device settings.
TEST_F(Portable, RoundTripKeepsTheCollectionAndTheReceivingDevicesSettings) {
  make_collection(live(), "from the exporter", {"images/a.png"}, kRichSchema);
  write_text(app() / "media/images/a.png", "exported png");
  const fs::path archive = work / "collection.zip";
  ASSERT_TRUE(export_to(archive, snapshot_of(live())).ok);

  TempFolder other_home;
  StdioHost other(other_home.path());
  const fs::path other_live = other.app_data() / "collection.db";
  // The 42 is a modification stamp that must come through the import unchanged, as checked below.
  make_collection(other_live, "receiver", {}, "INSERT INTO local_settings VALUES('theme', 'dark', 42);");
  // Not in the archive, so it must disappear: an import replaces the media tree and does not merge
  // into it.
  write_text(other.app_data() / "media/old/kept-before.png", "old media");

  auto staged = other.call("stage_import_zip", {{"srcPath", archive.string()}});
  ASSERT_TRUE(staged.ok) << staged.error;
  auto committed = other.call("commit_import", {{"dbName", "collection.db"}});
  ASSERT_TRUE(committed.ok) << committed.error;

  EXPECT_EQ(marker_of(other_live), "from the exporter\n");
  EXPECT_EQ(sqlite(other_live, "SELECT count(*) FROM filler;"), "200\n");
  EXPECT_EQ(sqlite(other_live, "SELECT body FROM notes_fts WHERE notes_fts MATCH 'carbon';"), "carbon cycle\n");
  // The export had emptied local_settings, so this row can only be the receiver's own, carried
  // over from its previous database.
  EXPECT_EQ(sqlite(other_live, "SELECT key, value, modified FROM local_settings;"), "theme|dark|42\n");
  EXPECT_EQ(sqlite(other_live, "SELECT key FROM settings;"), "review_daily_limit\n");
  EXPECT_EQ(tree_files(other.app_data() / "media"),
            (std::map<std::string, std::string>{{"images/a.png", "exported png"}}));
  EXPECT_EQ(names_in(other.app_data()), (std::vector<std::string>{"collection.db", "media"}))
      << "staging, parked media and side files are gone";
}

// A hand-made archive whose database still holds `theme` in both tables;
// a fresh installation carries nothing; an archive without media leaves no
// media folder.
TEST_F(Portable, ImportCarriesDeviceSettingsOnlyFromAnExistingCollection) {
  // Built directly and not exported, so the device settings are still in it and the import has to
  // remove them itself.
  make_collection(work / "hand.db", "hand made", {},
                  "INSERT INTO settings VALUES('theme', 'light', 1), ('review_daily_limit', '5', 2);"
                  "INSERT INTO local_settings VALUES('theme', 'light', 3);");
  zip_collection(work / "hand.zip", work / "hand.db");

  // A fresh installation: no live database, no media.
  ASSERT_TRUE(host.call("stage_import_zip", {{"srcPath", (work / "hand.zip").string()}}).ok);
  auto fresh = host.call("commit_import", {{"dbName", "collection.db"}});
  ASSERT_TRUE(fresh.ok) << fresh.error;
  // The archive's theme is dropped from both tables, and with no earlier collection there is
  // nothing to put in its place.
  EXPECT_EQ(sqlite(live(), "SELECT count(*) FROM local_settings;"), "0\n");
  EXPECT_EQ(sqlite(live(), "SELECT key FROM settings;"), "review_daily_limit\n");
  EXPECT_FALSE(fs::exists(app() / "media"));

  // Now with this device's theme and a media tree the archive lacks.
  EXPECT_EQ(sqlite(live(), "INSERT INTO local_settings VALUES('theme', 'dark', 99);"
                           "INSERT INTO settings VALUES('accent_color', '#112233', 98);"),
            "");
  write_text(app() / "media/images/old.png", "old");
  ASSERT_TRUE(host.call("stage_import_zip", {{"srcPath", (work / "hand.zip").string()}}).ok);
  auto again = host.call("commit_import", {{"dbName", "collection.db"}});
  ASSERT_TRUE(again.ok) << again.error;
  // The device's row with stamp 99 wins over the archive's light theme with stamp 3.
  EXPECT_EQ(sqlite(live(), "SELECT key, value, modified FROM local_settings ORDER BY key;"), "theme|dark|99\n");
  // accent_color comes from the replaced database and the review limit from the archive, so the
  // result is a mix of both.
  EXPECT_EQ(sqlite(live(), "SELECT key, value, modified FROM settings ORDER BY key;"),
            "accent_color|#112233|98\nreview_daily_limit|5|2\n");
  EXPECT_FALSE(fs::exists(app() / "media")) << "the old media went with the parked folder";
}

TEST_F(Portable, StagingRefusesBadArchivesAndKeepsNothing) {
  // Writes collection.db first, so a refusal cannot be blamed on a missing database. For the link,
  // the upper 16 bits of external_attr hold the Unix mode of a symbolic link, and create_system 3
  // marks the entry as made on Unix.
  const std::string py =
      "import sys, zipfile\n"
      "kind, out = sys.argv[1], sys.argv[2]\n"
      "z = zipfile.ZipFile(out, 'w')\n"
      "z.writestr('collection.db', b'SQLite format 3\\x00' + bytes(100))\n"
      "if kind == 'link':\n"
      "    i = zipfile.ZipInfo('media/link.png'); i.external_attr = 0o120777 << 16; i.create_system = 3\n"
      "    z.writestr(i, '/etc/passwd')\n"
      "else:\n"
      "    z.writestr(kind, b'evil')\n"
      "z.close()\n";
  write_text(work / "hostile.py", py);
  // Covers a parent step, a drive letter, an absolute path, backslashes, a symbolic link and the
  // name of the marker the import itself keeps in the staging folder.
  for (const std::string name : {"../evil.txt", "C:/x", "/abs", "a\\..\\b", "link", ".import-media-swap"}) {
    const fs::path zip = work / "hostile.zip";
    ASSERT_EQ(run_command("python3 " + quoted(work / "hostile.py") + " '" + name + "' " + quoted(zip)).status, 0);
    auto r = host.call("stage_import_zip", {{"srcPath", zip.string()}});
    EXPECT_EQ(r.error, "refusing unsafe zip entry: " + (name == "link" ? std::string("media/link.png") : name));
    EXPECT_FALSE(fs::exists(app() / "import-staging")) << name;
    // From import-staging, ../evil.txt would land here.
    EXPECT_FALSE(fs::exists(app() / "evil.txt"));
    EXPECT_FALSE(fs::exists(work / "evil.txt"));
  }

  make_collection(work / "c.db", "c");
  write_text(work / "big.bin", std::string(100000, 'b'));
  const std::string make_zip = std::string("python3 ") + QV_SOURCE_DIR + "/tests/archive/make_zip.py ";
  const std::string db = "collection.db=" + (work / "c.db").string();
  // 20 MiB of zeros: deflate can shrink such data by slightly more than 1000 to 1, just enough to
  // pass the limit tested below.
  write_text(work / "zeros.bin", std::string(20 << 20, '\0'));
  struct Case {
    std::string specs;
    std::string error;
  };
  // The first four cases spoil or inflate one media entry beside a good database. The last two
  // have the database in a subfolder, or a file of that name that is not SQLite.
  const Case cases[] = {
      {db + " media/a.bin=" + (work / "big.bin").string() + ":crc=bad",
       "write entry: zip entry media/a.bin fails its CRC-32 check"},
      {db + " media/a.bin=" + (work / "big.bin").string() + ":size=-5",
       "write entry: zip entry media/a.bin holds more data than its declared size"},
      {db + " media/a.bin=" + (work / "big.bin").string() + ":cut=40",
       "write entry: zip entry media/a.bin: compressed data ends early"},
      // Caps count what the decoder produces, not what the archive declares.
      {db + " media/zeros.bin=" + (work / "zeros.bin").string(),
       "write entry: zip entry: media/zeros.bin: unpacks to more than 1000 times its packed size"},
      {"folder/" + db, "import file has no collection.db — not an Quorvale collection"},
      {"collection.db=" + (work / "big.bin").string(), "imported collection.db is not a valid SQLite database"},
  };
  for (const auto& c : cases) {
    const fs::path zip = work / "bad.zip";
    ASSERT_EQ(run_command(make_zip + quoted(zip) + " " + c.specs).status, 0) << c.error;
    auto r = host.call("stage_import_zip", {{"srcPath", zip.string()}});
    // Compares only the beginning, so an error may carry more detail after the expected text.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
    EXPECT_FALSE(fs::exists(app() / "import-staging")) << c.error;
    // Staging and commit are separate calls, so a refused archive must leave nothing that a later
    // commit could pick up.
    EXPECT_EQ(host.call("commit_import", {{"dbName", "collection.db"}}).error, "no staged import to commit");
  }
  EXPECT_EQ(host.call("stage_import_zip", {{"srcPath", (work / "none.zip").string()}}).error,
            "open zip: No such file or directory (os error 2)");
  // Nothing is staged at this point, so the database name is checked before the staging folder is
  // looked for.
  EXPECT_EQ(host.call("commit_import", {{"dbName", "other.db"}}).error, "refusing to import into unexpected db: other.db");
}

// A full disk while unpacking: a clear text and no staging left to commit.
TEST_F(Portable, StagingOntoAFullDiskKeepsNothing) {
  make_collection(work / "c.db", "c");
  zip_collection(work / "in.zip", work / "c.db");
  const fs::path request = work / "request.jsonl";
  write_text(request,
             ordered_json{{"id", 1}, {"cmd", "stage_import_zip"}, {"args", {{"srcPath", (work / "in.zip").string()}}}}
                     .dump() +
                 "\n");
  // A second harness process works on the fixture's home while the fixture's host stays idle. Only
  // the first write of a thread fails, so the error answer can still be written.
  auto run = run_command("XDG_DATA_HOME=" + quoted(home.path()) +
                         " strace -f -qq -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=1 " +
                         QV_STDIO_BIN + " < " + quoted(request));
  EXPECT_EQ(run.output, "{\"id\":1,\"err\":\"write entry: No space left on device (os error 28)\"}\n");
  EXPECT_FALSE(fs::exists(app() / "import-staging"));
}

// The staged database is the page's to check through the SQL facility; it
// is never created by loading, and the commit refuses while it is open.
TEST_F(Portable, TheSqlFacilityLoadsTheStagedImportButNeverCreatesIt) {
  auto absent = host.call("sql_load", {{"db", "sqlite:import-staging/collection.db"}});
  // Loading must fail here and not create an empty database, which could pass for a staged import.
  EXPECT_FALSE(absent.ok);
  EXPECT_FALSE(fs::exists(app() / "import-staging"));

  make_collection(work / "c.db", "c");
  zip_collection(work / "in.zip", work / "c.db");
  ASSERT_TRUE(host.call("stage_import_zip", {{"srcPath", (work / "in.zip").string()}}).ok);
  ASSERT_TRUE(host.call("sql_load", {{"db", "sqlite:import-staging/collection.db"}}).ok);
  auto check = host.call("sql_select", {{"db", "sqlite:import-staging/collection.db"}, {"query", "PRAGMA integrity_check"}});
  EXPECT_EQ(check.value, ordered_json::parse(R"([{"integrity_check":"ok"}])"));
  // The refusal leaves the staging in place: after sql_close the same commit succeeds without
  // staging again.
  EXPECT_EQ(host.call("commit_import", {{"dbName", "collection.db"}}).error,
            "swap db: database import-staging/collection.db is open; close it first");
  ASSERT_TRUE(host.call("sql_close", {{"db", "sqlite:import-staging/collection.db"}}).ok);
  auto r = host.call("commit_import", {{"dbName", "collection.db"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(marker_of(live()), "c\n");
}

// The database rename fails (EBUSY, injected on the fourth rename: marker,
// park, media in, database): the old media folder is back, the live file
// unchanged.
TEST_F(Portable, AFailedDatabaseRenamePutsTheOldMediaBack) {
  make_collection(live(), "old");
  write_text(app() / "media/images/old.png", "old media");
  make_collection(work / "new.db", "new");
  write_text(work / "media/images/new.png", "new media");
  // zip stores files under their own names, and the import looks for collection.db at the top of
  // the archive.
  fs::copy_file(work / "new.db", work / "collection.db");
  ASSERT_EQ(run_command("cd " + quoted(work.path()) + " && zip -q -r in.zip collection.db media").status, 0);
  // Staged through the fixture's host, so that the renames counted below are those of the commit
  // alone.
  ASSERT_TRUE(host.call("stage_import_zip", {{"srcPath", (work / "in.zip").string()}}).ok);

  const fs::path request = work / "request.jsonl";
  write_text(request, R"({"id":1,"cmd":"commit_import","args":{"dbName":"collection.db"}})"
                      "\n");
  // The commit runs in its own process under strace. By the fourth rename the old media is parked
  // and the new media is in place, so the failure has to undo both moves.
  auto run = run_command("XDG_DATA_HOME=" + quoted(home.path()) +
                         " strace -f -qq -o /dev/null -e trace=rename -e inject=rename:error=EBUSY:when=4 " +
                         QV_STDIO_BIN + " < " + quoted(request));
  EXPECT_EQ(run.output, "{\"id\":1,\"err\":\"swap db: Device or resource busy (os error 16)\"}\n");
  EXPECT_EQ(marker_of(live()), "old\n");
  // Compares the whole tree: old.png is back and new.png is not mixed in with it.
  EXPECT_EQ(tree_files(app() / "media"), (std::map<std::string, std::string>{{"images/old.png", "old media"}}));
  // The parked folder must have been moved back, not copied and left behind.
  for (const auto& name : names_in(app())) EXPECT_EQ(name.find("media.import-old"), std::string::npos) << name;
  // The swap marker must go as well once the old state is restored.
  EXPECT_FALSE(fs::exists(app() / "import-staging/.import-media-swap"));
}
