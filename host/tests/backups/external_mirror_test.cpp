// The external backup folder: `Quorvale-Backups` on another drive (a real
// tmpfs mounted for the test) follows the local backup files and the media
// mirror exactly, and touches nothing else in the chosen folder.

#include "backups/mirror/external_mirror.h"

#include <gtest/gtest.h>

#include "backups/small_drive.h"
#include "backups/stdio_host.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qv::testing::names_in;
using qv::testing::read_text;
using qv::testing::SmallDrive;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::tree_in;
using qv::testing::write_text;

namespace {

// Runs the external copy against a small real drive and compares the drive's contents and the
// returned count with what is expected. The fixture pairs a temporary app folder with an 8 MiB
// drive; tests seed both sides through local() and external(), call mirror(), then read the drive
// back. Tests that go through StdioHost give it a home of its own, so the commands there do not
// see the fixture's app folder. CopyIfChanged at the end checks the replacement of a single file
// without the fixture.
class ExternalMirror : public ::testing::Test {
 protected:
  TempFolder app;
  SmallDrive drive{8 << 20};
  fs::path local(const std::string& p) const { return app / ("backups/" + p); }
  fs::path external(const std::string& p = "") const { return drive.path() / "Quorvale-Backups" / p; }

  // Returns the number of files copied. A failed run is recorded by the non-fatal EXPECT, since
  // ASSERT cannot be used in a function that returns a value; the 0 returned then still leaves the
  // test failed, even where 0 is expected.
  std::uint64_t mirror() {
    auto r = qv::mirror_backups_to(app.path(), drive.path());
    EXPECT_TRUE(r) << r.error();
    return r ? *r : 0;
  }

  void SetUp() override {
    if (!drive.mounted()) std::cout << "[note] tmpfs not mountable here: the external folder is a plain temp folder\n";
  }
};

}  // namespace

TEST_F(ExternalMirror, FollowsTheLocalBackupSetAndLeavesEverythingElse) {
  write_text(local("1.zip"), "one");
  write_text(local("2-x.db"), "two");
  write_text(local("3.dbtmp"), "scratch");
  write_text(local("4.zip.tmp"), "in progress");
  write_text(drive.path() / "my-notes.txt", "the user's own file");
  write_text(external("notes.txt"), "kept");
  write_text(external("1.zip"), "on");  // a truncated earlier copy
  write_text(external("0.zip"), "pruned locally since");
  write_text(external("9.zip/inside"), "a folder named like a backup");

  // 1.zip is replaced and 2-x.db is new, which makes 2. Deleting 0.zip is not counted, the two
  // scratch files are not copied, and 9.zip survives because it is a folder.
  EXPECT_EQ(mirror(), 2u);
  EXPECT_EQ(names_in(external()), (std::vector<std::string>{"1.zip", "2-x.db", "9.zip", "notes.txt"}));
  EXPECT_EQ(read_text(external("1.zip")), "one");
  EXPECT_EQ(read_text(external("2-x.db")), "two");
  EXPECT_EQ(read_text(drive.path() / "my-notes.txt"), "the user's own file");
  EXPECT_EQ(mirror(), 0u) << "nothing changed";

  // This host's home holds no backups, so the names it lists can only come from the drive.
  TempFolder home;
  StdioHost host(home.path());
  auto listed = host.call("list_external_backups", {{"destDir", drive.path().string()}});
  ASSERT_TRUE(listed.ok) << listed.error;
  ASSERT_EQ(listed.value.size(), 2u) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["name"], "2-x.db");
  EXPECT_EQ(listed.value[1]["name"], "1.zip");
  // The folder the user must choose holds Quorvale-Backups; choosing that
  // folder itself finds nothing.
  auto inner = host.call("list_external_backups", {{"destDir", external().string()}});
  EXPECT_EQ(inner.value, ordered_json::array());
}

TEST_F(ExternalMirror, MediaTreeEndsEqualToTheLocalMirror) {
  write_text(local("1.zip"), "one");
  write_text(local("media/images/a.png"), "a");
  write_text(external("media/images/a.png"), "a");
  write_text(external("media/images/old.png"), "old");
  write_text(external("media/audio/x/y.mp3"), "y");

  EXPECT_EQ(mirror(), 1u);  // 1.zip; a.png is current
  // The comparison covers folders too: audio and audio/x must go along with y.mp3, not stay behind
  // empty.
  EXPECT_EQ(tree_in(external("media")), (std::vector<std::string>{"images", "images/a.png"}));

  // The new content has the same length as the old, so a size check alone would miss it. With the
  // new d.pdf this gives the 2 copies below.
  write_text(local("media/images/a.png"), "A");
  write_text(local("media/pdfs/d.pdf"), "d");
  EXPECT_EQ(mirror(), 2u);
  EXPECT_EQ(read_text(external("media/images/a.png")), "A");

  // Media backup switched off and the local mirror removed: the external
  // media copy goes too at the next run.
  fs::remove_all(local("media"));
  // Removing the external media is work done but not a copy, so the count stays 0.
  EXPECT_EQ(mirror(), 0u);
  EXPECT_EQ(names_in(external()), std::vector<std::string>{"1.zip"});
}

TEST_F(ExternalMirror, CreatesOnlyItsOwnFolder) {
  EXPECT_EQ(mirror(), 0u) << "no backups folder yet";
  EXPECT_FALSE(fs::exists(external())) << "a fresh installation creates nothing outside";

  // An unplugged drive: its mount point path is gone. The copies must not
  // land on the internal disk under that path.
  write_text(local("1.zip"), "one");
  const fs::path unplugged = app / "media-drive-not-mounted";
  // Called directly because mirror() would record the expected error as a test failure.
  auto r = qv::mirror_backups_to(app.path(), unplugged);
  ASSERT_FALSE(r);
  // The missing parent must surface as an error. Creating the whole chain of folders would succeed
  // here and put the backups on the wrong disk.
  EXPECT_EQ(r.error(), "create external dir: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(unplugged));
}

TEST_F(ExternalMirror, CommandRefusesARelativeFolderAndReportsCounts) {
  TempFolder home;
  StdioHost host(home.path());
  // The source is the host's own app data; the drive is still the fixture's.
  write_text(host.app_data() / "backups/5.zip", "five");
  for (const char* dest : {"", "relative/drive"}) {
    for (const char* cmd : {"mirror_backups_to", "list_external_backups"}) {
      auto r = host.call(cmd, {{"destDir", dest}});
      EXPECT_EQ(r.error, std::string("external backup folder must be an absolute path: ") + dest) << cmd;
    }
  }
  auto copied = host.call("mirror_backups_to", {{"destDir", drive.path().string()}});
  ASSERT_TRUE(copied.ok) << copied.error;
  EXPECT_EQ(copied.value, 1);
  EXPECT_EQ(read_text(external("5.zip")), "five");
}

TEST_F(ExternalMirror, AFullDriveFailsWithClearTextAndNoPartialBackup) {
  SmallDrive tiny(256 << 10);
  if (!tiny.mounted()) GTEST_SKIP() << "a full drive needs a mountable tmpfs";
  write_text(local("1.zip"), std::string(100 << 10, '1'));
  // The drive holds 256 KiB: the 100 KiB file fits by itself, this 400 KiB one cannot in any
  // order.
  write_text(local("2.zip"), std::string(400 << 10, '2'));  // does not fit
  auto r = qv::mirror_backups_to(app.path(), tiny.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "copy snapshot: No space left on device (os error 28)");
  const fs::path out = tiny.path() / "Quorvale-Backups";
  // Whether 1.zip arrives depends on which file is copied first, so its presence is not required;
  // what is there must have its full size and no temporary name.
  for (const auto& name : names_in(out)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    EXPECT_EQ(fs::file_size(out / name), fs::file_size(local(name))) << name << " is whole or absent";
  }
}

TEST(CopyIfChanged, ReplacesWhateverDiffersAndKeepsWhatMatches) {
  TempFolder tmp;
  write_text(tmp / "src", "content");
  EXPECT_EQ(qv::copy_if_changed(tmp / "src", tmp / "new").value(), true);
  EXPECT_EQ(qv::copy_if_changed(tmp / "src", tmp / "new").value(), false);
  // Seven bytes like the source, so only a comparison of content can tell them apart.
  write_text(tmp / "differs", "CONTENT");
  EXPECT_EQ(qv::copy_if_changed(tmp / "src", tmp / "differs").value(), true);
  write_text(tmp / "folder/inside", "x");
  EXPECT_EQ(qv::copy_if_changed(tmp / "src", tmp / "folder").value(), true);
  // The link points at the source itself. Following it would compare the source with itself and
  // answer false, so true shows that the link was judged as a link.
  fs::create_symlink(tmp / "src", tmp / "link");
  EXPECT_EQ(qv::copy_if_changed(tmp / "src", tmp / "link").value(), true) << "a link is replaced, never followed";
  EXPECT_FALSE(fs::is_symlink(tmp / "link"));
  for (const char* name : {"new", "differs", "folder", "link"}) EXPECT_EQ(read_text(tmp / name), "content") << name;
}
