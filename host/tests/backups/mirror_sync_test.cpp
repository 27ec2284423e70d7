// Filling the backup media mirror: before a backup, everything its snapshot
// refers to (new or changed); after a bulk import, whatever the mirror
// lacks. Faults are made real: a full disk injected by strace, and the
// harness killed in the middle of a copy.

#include <gtest/gtest.h>

#include <functional>

#include "backups/mirror/media_mirror.h"
#include "backups/mirror/mirror_missing_files.h"
#include "backups/stdio_host.h"
#include "media/collection_fixture.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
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

// Checks two ways of filling backups/media from the media store. The snapshot sync reads the
// references in a scratch database and refreshes changed copies, while the bulk sync walks the
// store and adds only names the mirror lacks. The fixture prepares a store and a snapshot that
// differ on purpose, so the returned count and the resulting tree show which rule was applied.
// Later tests run the bulk sync in a separate harness process, so that strace can fail or kill it
// in the middle of a copy.
class MirrorSync : public ::testing::Test {
 protected:
  TempFolder app;
  fs::path store(const std::string& p) const { return app / ("media/" + p); }
  fs::path mirrored(const std::string& p) const { return app / ("backups/media/" + p); }
  // It must lie in backups/, since a snapshot path elsewhere is refused.
  fs::path scratch() const { return app / "backups/100-x.dbtmp"; }

  void SetUp() override {
    fs::create_directories(app / "backups");
    // Two references can be copied, a.png from a topic and doc.pdf from the sources table. The
    // others are a missing file, a path that climbs out of the store and an absolute path.
    make_collection(scratch(), topic_refs("t1", {"images/a.png", "images/missing.png", "../escape.png",
                                                 "/etc/hostname"}) +
                                   "INSERT INTO sources(id, path) VALUES ('s1', 'pdfs/doc.pdf');");
    write_text(store("images/a.png"), "aaaa");
    write_text(store("pdfs/doc.pdf"), std::string(20000, 'p'));
    // In the store but not in the snapshot: the bulk sync copies it and the snapshot sync does
    // not.
    write_text(store("images/loose.png"), "not referenced");
    // This is where ../escape.png leads from media/, so that reference is passed over for its path
    // and not because the file is absent.
    write_text(app / "escape.png", "outside the store");
  }
};

}  // namespace

TEST_F(MirrorSync, SnapshotSyncCopiesReferencedFilesAndRefreshesChangedOnes) {
  EXPECT_EQ(qv::sync_media_mirror_for_snapshot(app.path(), scratch().string()).value(), 2u);
  EXPECT_EQ(tree_in(app / "backups/media"), (std::vector<std::string>{"images", "images/a.png", "pdfs", "pdfs/doc.pdf"}))
      << "missing, unreferenced and escaping paths are passed over";
  // The place where a plain join of backups/media and ../escape.png would have put the copy.
  EXPECT_FALSE(fs::exists(app / "backups/escape.png"));
  EXPECT_EQ(qv::sync_media_mirror_for_snapshot(app.path(), scratch().string()).value(), 0u);

  // Same length, other bytes: the snapshot sync refreshes the copy; the bulk
  // sync only adds what is missing.
  write_text(store("images/a.png"), "AAAA");
  EXPECT_EQ(qv::sync_media_mirror(app.path()).value(), 1u) << "loose.png only";
  EXPECT_EQ(read_text(mirrored("images/a.png")), "aaaa");
  EXPECT_EQ(qv::sync_media_mirror_for_snapshot(app.path(), scratch().string()).value(), 1u);
  EXPECT_EQ(read_text(mirrored("images/a.png")), "AAAA");
  EXPECT_TRUE(fs::exists(scratch())) << "the snapshot stays for finalize_backup";
}

TEST_F(MirrorSync, SnapshotSyncFailures) {
  // No file exists at this path either, yet the error is about its location: that check comes
  // before the database is opened.
  auto outside = qv::sync_media_mirror_for_snapshot(app.path(), (app / "100.dbtmp").string());
  EXPECT_EQ(outside.error(), "backup scratch is outside the app backup directory");
  auto absent = qv::sync_media_mirror_for_snapshot(app.path(), (app / "backups/7.dbtmp").string());
  EXPECT_EQ(absent.error().rfind("open sqlite snapshot ", 0), 0u) << absent.error();

  // A file where the mirror's folder belongs.
  write_text(app / "backups/media", "in the way");
  auto blocked = qv::sync_media_mirror_for_snapshot(app.path(), scratch().string());
  EXPECT_EQ(blocked.error().rfind("copy referenced media: ", 0), 0u) << blocked.error();
}

TEST_F(MirrorSync, BulkSyncAddsOnlyWhatIsMissingAndNeverOverwrites) {
  write_text(store("anki/1700000000/deep/x.jpg"), "x");
  // The bulk sync goes by presence alone, so this copy must survive although it differs from the
  // store.
  write_text(mirrored("images/a.png"), "a different, older copy");
  EXPECT_EQ(qv::sync_media_mirror(app.path()).value(), 3u);  // doc.pdf, loose.png, x.jpg
  EXPECT_EQ(read_text(mirrored("images/a.png")), "a different, older copy");
  EXPECT_EQ(read_text(mirrored("anki/1700000000/deep/x.jpg")), "x");
  EXPECT_EQ(read_text(mirrored("pdfs/doc.pdf")), std::string(20000, 'p'));
  for (const auto& p : tree_in(app / "backups/media")) EXPECT_EQ(p.find(".tmp"), std::string::npos) << p;
  EXPECT_EQ(qv::sync_media_mirror(app.path()).value(), 0u);
}

// A link left at a mirror target that points nowhere holds no copy: both
// syncs replace it with the real file instead of failing the backup.
TEST_F(MirrorSync, ADanglingLinkAtATargetIsReplaced) {
  const std::vector<std::pair<const char*, std::function<qv::Result<std::uint64_t>()>>> syncs{
      {"snapshot", [&] { return qv::sync_media_mirror_for_snapshot(app.path(), scratch().string()); }},
      {"bulk", [&] { return qv::sync_media_mirror(app.path()); }},
  };
  for (const auto& [name, sync] : syncs) {
    // Each round starts from a fresh mirror; otherwise the second sync would find the real files
    // left by the first.
    fs::remove_all(app / "backups/media");
    fs::create_directories(mirrored("images"));
    // An existence check that follows links reports this target as missing although the name is
    // taken, so a copy that refuses to overwrite would fail here.
    fs::create_symlink(app / "nowhere.png", mirrored("images/a.png"));
    auto copied = sync();
    ASSERT_TRUE(copied) << name << ": " << copied.error();
    EXPECT_FALSE(fs::is_symlink(mirrored("images/a.png"))) << name;
    EXPECT_EQ(read_text(mirrored("images/a.png")), "aaaa") << name;
    EXPECT_FALSE(fs::exists(app / "nowhere.png")) << name << ": the copy must not follow the link";
  }
}

TEST(MirrorSyncEmpty, NoStoreMeansNothingToDoAndNoMirrorFolder) {
  TempFolder app;
  fs::create_directories(app / "backups");
  // A missing media folder counts as an empty store, not as an error.
  EXPECT_EQ(qv::sync_media_mirror(app.path()).value(), 0u);
  EXPECT_EQ(names_in(app / "backups"), std::vector<std::string>{});
}

TEST(MirrorMissingFiles, FollowsFolderLinksButWalksALoopOnce) {
  TempFolder tmp;
  write_text(tmp / "src/a/file.txt", "f");
  fs::create_directory_symlink(tmp / "src", tmp / "src/a/loop");  // src/a/loop -> src
  std::uint64_t copied = 0;
  ASSERT_TRUE(qv::mirror_missing_files(tmp / "src", tmp / "dst", copied));
  EXPECT_EQ(read_text(tmp / "dst/a/file.txt"), "f");
  // file.txt can be reached as a/file.txt and once more as a/loop/a/file.txt, depending on when
  // the walk notices it is back in src. Both counts are accepted.
  EXPECT_GE(copied, 1u);
  EXPECT_LE(copied, 2u) << "the loop is entered at most once more, never forever";
}

// The bulk sync through the real harness with a fault injected by strace
// into the thread that copies; `inject` is the strace fault.
namespace {

// Runs one request through a new harness process and returns its standard output. strace follows
// threads with -f, since the copy may not run on the main one, and its own output is discarded so
// that the answer can be compared exactly.
std::string harness_with(const TempFolder& home, const std::string& request, const std::string& inject) {
  fs::path input = home / "request.jsonl";
  write_text(input, request + "\n");
  auto run = run_command("XDG_DATA_HOME=" + quoted(home.path()) +
                         " strace -f -qq -o /dev/null -e trace=write -e inject=write:" + inject + " " +
                         QV_STDIO_BIN + " < " + quoted(input) + " 2>/dev/null");
  return run.output;
}

}  // namespace

TEST(MirrorSyncFaults, FullDiskGivesClearTextAndNothingPartial) {
  ASSERT_EQ(run_command("strace -V").status, 0) << "strace is missing (scripts/setup.sh installs it)";
  TempFolder home;
  // Spelled out by hand because no StdioHost is running yet to ask for app_data().
  const fs::path app = home / "com.quorvale.app";
  write_text(app / "media/pdfs/big.pdf", std::string(100000, 'b'));
  const std::string request = R"({"id":1,"cmd":"sync_media_mirror","args":{}})";
  // The first 8 KiB chunk is written and the second write fails, so a partial file did exist and
  // had to be removed.
  EXPECT_EQ(harness_with(home, request, "error=ENOSPC:when=2"),
            "{\"id\":1,\"err\":\"mirror sync: No space left on device (os error 28)\"}\n");
  EXPECT_EQ(tree_in(app / "backups/media"), (std::vector<std::string>{"pdfs"})) << "no partial file, no temporary";

  StdioHost host(home.path());
  auto again = host.call("sync_media_mirror");
  ASSERT_TRUE(again.ok) << again.error;
  // A count of 1 shows that the failed run left nothing the bulk sync would take for a finished
  // copy.
  EXPECT_EQ(again.value, 1);
  EXPECT_EQ(read_text(app / "backups/media/pdfs/big.pdf"), std::string(100000, 'b'));
}

TEST(MirrorSyncFaults, AKilledCopyLeavesNoTruncatedFileUnderTheFinalName) {
  TempFolder home;
  const fs::path app = home / "com.quorvale.app";
  const std::string content(100000, 'k');
  write_text(app / "media/images/k.png", content);
  // SIGKILL on the copy's third write: the process dies with 16 KiB written.
  harness_with(home, R"({"id":1,"cmd":"sync_media_mirror","args":{}})", "signal=SIGKILL:when=3");
  // Only the final name is checked, because SIGKILL gives the process no chance to remove a
  // temporary. The bulk sync skips names that exist, so a short file here would stay short.
  EXPECT_FALSE(fs::exists(app / "backups/media/images/k.png")) << "a truncated copy would never be repaired";

  StdioHost host(home.path());
  auto again = host.call("sync_media_mirror");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value, 1);
  // Comparing inside EXPECT_TRUE keeps 100000 characters out of a failure message.
  EXPECT_TRUE(read_text(app / "backups/media/images/k.png") == content);
}

TEST(MirrorSyncCommands, AnswerCountsThroughTheHarness) {
  TempFolder home;
  StdioHost host(home.path());
  write_text(host.app_data() / "media/images/a.png", "a");
  auto path = host.call("get_backup_path", {{"label", "x"}});
  ASSERT_TRUE(path.ok) << path.error;
  // The snapshot is built at the path the host handed out, which therefore passes the location
  // check.
  make_collection(path.value.get<std::string>(), topic_refs("t", {"images/a.png"}));
  auto first = host.call("sync_media_mirror_for_snapshot", {{"snapshotPath", path.value}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value, 1);
  // The snapshot sync already copied the store's single file, so nothing is missing.
  EXPECT_EQ(host.call("sync_media_mirror").value, 0);
  EXPECT_EQ(host.call("sync_media_mirror_for_snapshot", {{"snapshotPath", 5}}).error,
            "invalid args `snapshotPath` for command `sync_media_mirror_for_snapshot`: invalid type: integer `5`, "
            "expected a string");
}
