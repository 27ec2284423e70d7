// The unused-media cleanup on a small app-data folder: a live snapshot, a
// zipped and a plain backup, a store, a backup media mirror and a trash,
// every file aged by `touch -d`. Counts are exact; the dry run is checked to
// change nothing by hashing the whole tree before and after.

#include "media/media_gc.h"

#include <gtest/gtest.h>

#include <chrono>

#include "backups/stdio_host.h"
#include "media/collection_fixture.h"
#include "media/command_line.h"
#include "media/media_trash.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qv::testing::make_collection;
using qv::testing::names_in;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::tree_in;
using qv::testing::topic_refs;
using qv::testing::write_text;

namespace {

// Trash batch folders are named by such whole epoch seconds, so the result can be compared with a
// folder name or turned into one directly.
std::uint64_t now_secs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}


// Sets the modification time of `root` itself and of what lies below it; `-h` makes touch change a
// symbolic link rather than its target. The ASSERT leaves just this helper when it fails, and the
// calling test goes on.
void age(const fs::path& root, const std::string& when) {
  ASSERT_EQ(run_command("find " + quoted(root) + " -exec touch -h -d '" + when + "' {} +").status, 0);
}

// Gives each cleanup test its own app-data folder, filled by SetUp() with files whose lengths and
// ages the expected counts are built on. A test may add trash or replace the snapshot, calls
// run(), then compares the report with what is left on disk.
class MediaGc : public ::testing::Test {
 protected:
  TempFolder app;
  // Read once per test, so batch names, the expiry limit and the time handed to run() derive from
  // the same second even when the clock ticks during the test.
  const std::uint64_t now = now_secs();

  fs::path store(const std::string& p) const { return app / ("media/" + p); }
  fs::path mirrored(const std::string& p) const { return app / ("backups/media/" + p); }
  // A run accepts a snapshot inside backups/ and deletes it, so a test that runs the cleanup twice
  // has to write a new one in between. The .dbtmp ending is what fingerprint() leaves out.
  fs::path scratch() const { return app / "backups/200-media-cleanup.dbtmp"; }

  // The live collection refers to images/live.png and a Markdown copy; a
  // zipped backup to images/backup-only.png and images/backup-old.png; a
  // plain (pre-migration) backup to pdfs/legacy.pdf, which exists nowhere.
  void SetUp() override {
    // The text lengths are the byte counts the tests expect: "only in a backup" is 16, "nobody" 6
    // and "anki orphan" 11, which makes 33 unused bytes in the store; "mirror orphan" adds 13 in
    // the mirror, 46 together.
    write_text(store("images/live.png"), "live!");
    write_text(store("images/backup-only.png"), "only in a backup");
    write_text(store("images/orphan.png"), "nobody");
    write_text(store("anki/1700000000/x.jpg"), "anki orphan");
    write_text(store("markdown/0b9e6c1e-2f4a-4d1b-9a51-3c0f2b7d9e10.md"), "# note");
    write_text(mirrored("images/live.png"), "live!");
    write_text(mirrored("images/backup-old.png"), "old");
    write_text(mirrored("images/mirror-orphan.png"), "mirror orphan");
    // Ageing has to come before just-written.png is created. That file has no reference either,
    // and its fresh time is the one thing that keeps it out of the unused count; aged with the
    // others it would raise each total.
    age(app / "media", "3 days ago");
    age(app / "backups", "3 days ago");
    write_text(store("images/just-written.png"), "written after the snapshot");

    fs::create_directories(app / "zip-src");
    make_collection(app / "zip-src/collection.db",
                    topic_refs("b1", {"images/backup-only.png", "images/backup-old.png"}));
    // Zipping from inside the folder stores the entry as plain collection.db, without a leading
    // path. The source folder is removed afterwards because tests compare the exact names in the
    // app folder.
    ASSERT_EQ(run_command("cd " + quoted(app / "zip-src") + " && zip -q " + quoted(app / "backups/100.zip") +
                          " collection.db").status, 0);
    fs::remove_all(app / "zip-src");
    make_collection(app / "backups/50-pre-migration.db",
                    "INSERT INTO sources(id, path) VALUES ('s', 'pdfs/legacy.pdf');");
    write_live_snapshot("");
  }

  void write_live_snapshot(const std::string& extra) {
    // The script creates its tables without IF NOT EXISTS, so an older snapshot at this path would
    // make it fail. Removing a file that a run has already deleted is no error.
    fs::remove(scratch());
    // The two references take different forms: the image is a "media:" link inside topic content,
    // the note a bare path in sources.path. `extra` holds further complete SQL statements and runs
    // last.
    make_collection(scratch(), topic_refs("t1", {"images/live.png"}) +
                                   "INSERT INTO sources(id, path) VALUES "
                                   "('s1', 'markdown/0b9e6c1e-2f4a-4d1b-9a51-3c0f2b7d9e10.md');" +
                                   extra);
  }

  // Trash batches: one exactly 30 days old, one a second younger, and a
  // folder that is not a batch.
  void fill_trash() {
    // The batch that is due holds files from both the store and the mirror, 5 and 3 bytes, hence
    // the 2 expired files and 8 bytes in the report. The younger batch is one second short of the
    // limit and must survive.
    const fs::path trash = app / "media-trash";
    write_text(trash / std::to_string(now - qv::kTrashRetentionSecs) / "media/images/gone.png", "12345");
    write_text(trash / std::to_string(now - qv::kTrashRetentionSecs) / "backup-media/audio/gone.mp3", "123");
    write_text(trash / std::to_string(now - qv::kTrashRetentionSecs + 1) / "media/images/young.png", "y");
    write_text(trash / "notes/readme.txt", "not a batch");
  }

  // `at` takes the place of the clock, which lets a test choose the batch name and stand exactly
  // on an expiry limit. With `real` false the run just reports.
  qv::Result<qv::MediaCleanupReport> run(bool real, std::uint64_t at) {
    return qv::run_media_gc(app.path(), scratch().string(), qv::MediaGcRun{real, at});
  }

  // The hash of every path below the app folder with the size, time and
  // content of each file, except the snapshot, which every run deletes.
  // (A folder's own time changes when that snapshot goes.)
  std::string fingerprint() {
    // Gives two hashes: one over names, sizes and times, one over file contents. find promises no
    // order, so both lists are sorted first; otherwise an unchanged tree could hash differently.
    // Relative paths keep the temporary folder's name out of the result.
    auto r = run_command("cd " + quoted(app.path()) +
                         " && find . ! -name '*.dbtmp' \\( -type f -printf '%p %s %T@\\n' -o -printf '%y %p\\n' \\)"
                         " | sort | sha1sum && "
                         "find . -type f ! -name '*.dbtmp' -print0 | sort -z | xargs -0 sha1sum | sha1sum");
    return r.output;
  }
};

}  // namespace

TEST_F(MediaGc, PreviewReportsExactCountsAndChangesNothing) {
  fill_trash();
  const std::string before = fingerprint();
  auto r = run(false, now);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(fingerprint(), before);
  // Even a preview uses up its snapshot.
  EXPECT_FALSE(fs::exists(scratch()));
  EXPECT_EQ(names_in(app.path()), (std::vector<std::string>{"backups", "media", "media-trash"}))
      << "no scan folder or batch left behind";

  // A file that just a backup refers to counts as unused in the store, since restoring reads the
  // mirror. In the mirror, the same kind of reference keeps backup-old.png.
  EXPECT_EQ(r->live_unused_files, 3u);  // backup-only.png, orphan.png, x.jpg
  EXPECT_EQ(r->live_unused_bytes, 16u + 6u + 11u);
  EXPECT_EQ(r->backup_unused_files, 1u);  // mirror-orphan.png
  EXPECT_EQ(r->backup_unused_bytes, 13u);
  EXPECT_EQ(r->unused_files, 4u);
  EXPECT_EQ(r->unused_bytes, 46u);
  EXPECT_EQ(r->kept_files, 5u);  // live.png twice, the note, backup-old.png, just-written.png
  // In a preview this is the number of copies a real run would make. live.png is not among them
  // because the mirror already has it.
  EXPECT_EQ(r->repaired_backup_files, 2u);  // backup-only.png and the note
  EXPECT_EQ(r->missing_referenced_files, 1u);  // pdfs/legacy.pdf
  EXPECT_EQ(r->trashed_files, 0u);
  EXPECT_EQ(r->expired_trash_files, 2u);
  EXPECT_EQ(r->expired_trash_bytes, 8u);
  // The report names the batch folder a real run would use, although the preview creates none.
  EXPECT_EQ(r->trash_dir, (app / "media-trash" / std::to_string(now)).string());
}

TEST_F(MediaGc, RealRunRepairsThenMovesToTheBatchAndPurgesExpiredTrash) {
  fill_trash();
  auto r = run(true, now);
  ASSERT_TRUE(r) << r.error();
  // Matches the unused totals of the preview for the same tree: 33 bytes from the store and 13
  // from the mirror.
  EXPECT_EQ(r->trashed_files, 4u);
  EXPECT_EQ(r->trashed_bytes, 46u);
  EXPECT_EQ(r->expired_trash_files, 2u);

  // The file only a backup needs now lives in the mirror, not the store.
  EXPECT_EQ(read_text(mirrored("images/backup-only.png")), "only in a backup");
  EXPECT_EQ(tree_in(app / "media"),
            (std::vector<std::string>{"images", "images/just-written.png", "images/live.png", "markdown",
                                      "markdown/0b9e6c1e-2f4a-4d1b-9a51-3c0f2b7d9e10.md"}))
      << "the emptied anki folders are removed, up to media itself";
  EXPECT_EQ(tree_in(app / "backups/media"),
            (std::vector<std::string>{"images", "images/backup-old.png", "images/backup-only.png", "images/live.png",
                                      "markdown", "markdown/0b9e6c1e-2f4a-4d1b-9a51-3c0f2b7d9e10.md"}));
  const fs::path batch = app / "media-trash" / std::to_string(now);
  // Inside a batch, files keep their relative path under "media" or "backup-media", so their place
  // of origin can still be told.
  EXPECT_EQ(tree_in(batch), (std::vector<std::string>{"backup-media", "backup-media/images",
                                                   "backup-media/images/mirror-orphan.png", "media", "media/anki",
                                                   "media/anki/1700000000", "media/anki/1700000000/x.jpg",
                                                   "media/images", "media/images/backup-only.png",
                                                   "media/images/orphan.png"}));
  // Names compare as text: digits come before letters, and the two numbers have equally many
  // digits.
  EXPECT_EQ(names_in(app / "media-trash"),
            (std::vector<std::string>{std::to_string(now - qv::kTrashRetentionSecs + 1), std::to_string(now),
                                      "notes"}));
  EXPECT_EQ(names_in(app / "backups"), (std::vector<std::string>{"100.zip", "50-pre-migration.db", "media"}));

  // A second run finds nothing more to move and creates no batch.
  write_live_snapshot("");
  // A time one second later gives this run a batch name of its own, so the check below cannot be
  // met by the first run's folder.
  auto again = run(true, now + 1);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->unused_files, 0u);
  EXPECT_EQ(again->repaired_backup_files, 0u);
  EXPECT_FALSE(fs::exists(app / "media-trash" / std::to_string(now + 1)));
}

// Uses small made-up times, so the limits do not depend on the clock. Batch 1000 holds 3 bytes and
// "+1001", which is read as the number 1001, holds 2.
TEST_F(MediaGc, TrashExpiresAtThirtyDaysAndNotASecondEarlier) {
  const fs::path trash = app / "media-trash";
  write_text(trash / "1000/media/a", "abc");
  write_text(trash / "+1001/media/b", "de");
  write_text(trash / "x1000/media/c", "not a batch");
  const std::uint64_t edge = 1000 + qv::kTrashRetentionSecs;
  // At edge - 1 nothing is due; at edge batch 1000 has reached the retention time, giving 1 file
  // and 3 bytes; a second later +1001 joins it, giving 2 files and 5 bytes. x1000 is counted at
  // none of them.
  for (auto [at, files, bytes] : std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>{
           {edge - 1, 0, 0}, {edge, 1, 3}, {edge + 1, 2, 5}}) {
    auto m = qv::measure_expired_trash(app.path(), at);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(std::make_pair(m->files, m->bytes), std::make_pair(files, bytes)) << "at " << at;
  }
  auto purged = qv::purge_expired_trash(app.path(), edge);
  ASSERT_TRUE(purged) << purged.error();
  EXPECT_EQ(purged->files, 1u);
  EXPECT_EQ(names_in(trash), (std::vector<std::string>{"+1001", "x1000"}));
  ASSERT_TRUE(qv::purge_expired_trash(app.path(), edge + 1));
  EXPECT_EQ(names_in(trash), std::vector<std::string>{"x1000"}) << "a folder that is not a batch stays";
  // With the last entry gone there is nothing left to expire, yet the purge still has to clear
  // away the empty parent.
  fs::remove_all(trash / "x1000");
  ASSERT_TRUE(qv::purge_expired_trash(app.path(), edge + 1));
  EXPECT_FALSE(fs::exists(trash)) << "an empty trash folder is removed";
}

// New backups leave media out, but the kept backup still needs its file:
// it is copied into the mirror before the store's copy goes to the trash,
// so restoring that backup (which reads the mirror) still finds it.
TEST_F(MediaGc, WithMediaBackupOffAFileOnlyAKeptBackupNeedsIsStillRepaired) {
  write_live_snapshot(
      "INSERT INTO local_settings(key, value, modified) VALUES ('backup_include_media', 'false', 0);");
  auto r = run(true, now);
  ASSERT_TRUE(r) << r.error();
  // The same counts as with the setting absent: the live note is mirrored too, and four files
  // still go to the trash.
  EXPECT_EQ(r->repaired_backup_files, 2u);
  EXPECT_EQ(read_text(mirrored("images/backup-only.png")), "only in a backup");
  EXPECT_FALSE(fs::exists(store("images/backup-only.png")));
  EXPECT_EQ(r->trashed_files, 4u);
}

TEST(MediaTrash, AFileThatVanishedBeforeTheMoveIsNotCountedAsMoved) {
  TempFolder app;
  const fs::path root = app / "media";
  write_text(root / "images/here.png", "here");
  const fs::path batch = app / "media-trash/1";
  // The third value is the file's size, 4 for "here"; the last argument names the folder inside
  // the batch that receives the file.
  auto moved = qv::move_to_trash({root / "images/here.png", "images/here.png", 4, 0}, root, batch, "media");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(read_text(batch / "media/images/here.png"), "here");
  // A missing source is a successful result holding false, not an error, so a caller can go on
  // with the next file and leave this one out of its totals.
  auto gone = qv::move_to_trash({root / "images/gone.png", "images/gone.png", 9, 0}, root, batch, "media");
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(*gone);
}

TEST_F(MediaGc, ABackupThatIsNotSQLiteStopsTheRunBeforeAnyMove) {
  write_text(app / "backups/300.db", "plain words, not a database");
  // Taken after the bad backup is added, so that file is part of the state that must stay the
  // same. The run is a real one: equal hashes show that no repair or move came before the refusal.
  const std::string before = fingerprint();
  auto r = run(true, now);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "backup is not a valid SQLite database: 300.db");
  EXPECT_EQ(fingerprint(), before);
  EXPECT_FALSE(fs::exists(scratch())) << "the snapshot is removed whatever the outcome";
  EXPECT_EQ(names_in(app.path()), (std::vector<std::string>{"backups", "media"})) << "the scan folder is gone";
}

TEST_F(MediaGc, RefusesASnapshotOutsideBackupsAndKeepsIt) {
  // The copy has the same name and content as the accepted snapshot, so its location is the sole
  // ground for refusing it.
  fs::copy_file(scratch(), app / "200-media-cleanup.dbtmp");
  auto r = qv::run_media_gc(app.path(), (app / "200-media-cleanup.dbtmp").string(), qv::MediaGcRun{true, now});
  EXPECT_EQ(r.error(), "backup scratch is outside the app backup directory");
  // A refused path is not deleted, unlike a snapshot inside backups/, which goes even when the run
  // fails.
  EXPECT_TRUE(fs::exists(app / "200-media-cleanup.dbtmp"));
  EXPECT_TRUE(fs::exists(store("images/orphan.png")));
}

TEST(MediaGcCommands, ReportKeysInOrderThroughTheHarness) {
  TempFolder home;
  StdioHost host(home.path());
  write_text(host.app_data() / "media/images/old.png", "old");
  // Without this the new file would count as just written and be kept, and the unused count below
  // would be 0.
  age(host.app_data() / "media", "2 days ago");
  auto path = host.call("get_backup_path", {{"label", "media-cleanup"}});
  ASSERT_TRUE(path.ok) << path.error;
  // A collection with empty tables refers to nothing, which makes old.png unused.
  make_collection(path.value.get<std::string>(), "");

  auto preview = host.call("preview_media_cleanup", {{"snapshotPath", path.value}});
  ASSERT_TRUE(preview.ok) << preview.error;
  std::vector<std::string> keys;
  for (const auto& [k, v] : preview.value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"kept_files", "unused_files", "unused_bytes", "live_unused_files",
                                            "live_unused_bytes", "backup_unused_files", "backup_unused_bytes",
                                            "repaired_backup_files", "missing_referenced_files", "trashed_files",
                                            "trashed_bytes", "expired_trash_files", "expired_trash_bytes",
                                            "trash_dir"}));
  EXPECT_EQ(preview.value["unused_files"], 1);
  EXPECT_TRUE(fs::exists(host.app_data() / "media/images/old.png"));

  // The preview deleted its snapshot, so the real run needs a new one.
  auto again = host.call("get_backup_path", {{"label", "media-cleanup"}});
  make_collection(again.value.get<std::string>(), "");
  auto clean = host.call("clean_unused_media", {{"snapshotPath", again.value}});
  ASSERT_TRUE(clean.ok) << clean.error;
  EXPECT_EQ(clean.value["trashed_files"], 1);
  // The harness picks the batch name by its own clock, so the test takes the folder from the
  // report instead of working it out.
  EXPECT_EQ(read_text(fs::path(clean.value["trash_dir"].get<std::string>()) / "media/images/old.png"), "old");
  EXPECT_EQ(host.call("clean_unused_media", ordered_json::object()).error,
            "invalid args `snapshotPath` for command `clean_unused_media`: command clean_unused_media missing "
            "required key snapshotPath");
}
