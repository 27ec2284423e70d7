// The eager copy of one store file into the backup media mirror, and the
// byte comparison that decides whether a mirror copy is current.

#include "backups/mirror/media_mirror.h"

#include <gtest/gtest.h>

#include "backups/stdio_host.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::testing::read_text;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::write_text;

// Checks the byte comparison and the one-file mirror copy on real files, then the same copy as a
// host command. A path relative to media/ is copied to the same path below backups/media/: true
// means a copy was made, false that there was nothing to do, and an error that the copy failed.
TEST(FilesIdentical, ComparesLengthThenEveryByte) {
  TempFolder tmp;
  // Past one 8 KiB chunk, so a difference in the second chunk must be seen.
  const std::string big(20000, 'a');
  std::string late_change = big;
  late_change[15000] = 'b';
  write_text(tmp / "a", big);
  write_text(tmp / "same", big);
  write_text(tmp / "changed", late_change);
  // All bytes it has match the big file; only the length differs, 19999 against 20000.
  write_text(tmp / "shorter", big.substr(1));
  write_text(tmp / "empty1", "");
  write_text(tmp / "empty2", "");

  EXPECT_EQ(qv::files_identical(tmp / "a", tmp / "same").value(), true);
  EXPECT_EQ(qv::files_identical(tmp / "a", tmp / "changed").value(), false);
  EXPECT_EQ(qv::files_identical(tmp / "a", tmp / "shorter").value(), false);
  EXPECT_EQ(qv::files_identical(tmp / "empty1", tmp / "empty2").value(), true);

  // A file that cannot be opened is an error, not a "different" answer, so a caller can tell the
  // two apart.
  auto missing = qv::files_identical(tmp / "a", tmp / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Both helpers take the same relative path, so a test names a file once for its store end and its
// mirror end.
class MirrorMediaFile : public ::testing::Test {
 protected:
  TempFolder app;
  fs::path store(const std::string& p) const { return app / ("media/" + p); }
  fs::path mirrored(const std::string& p) const { return app / ("backups/media/" + p); }
};

TEST_F(MirrorMediaFile, CopiesNewAndChangedFilesOnly) {
  write_text(store("images/a.png"), "first");
  EXPECT_EQ(qv::mirror_media_file(app.path(), "images/a.png").value(), true);
  EXPECT_EQ(read_text(mirrored("images/a.png")), "first");
  EXPECT_EQ(qv::mirror_media_file(app.path(), "images/a.png").value(), false);

  // Same length, other bytes: still refreshed.
  write_text(store("images/a.png"), "FIRST");
  EXPECT_EQ(qv::mirror_media_file(app.path(), "images/a.png").value(), true);
  EXPECT_EQ(read_text(mirrored("images/a.png")), "FIRST");
}

TEST_F(MirrorMediaFile, DoesNothingForPathsOutsideOrMissingFiles) {
  write_text(app / "backups/secret.txt", "outside");
  write_text(app / "media/../outside.txt", "outside");
  // Makes images a real folder, so the "images" case below tests a folder and not a missing path.
  write_text(store("images/a.png"), "a");
  for (const char* subpath : {"../secret.txt", "../../outside.txt", "/etc/hostname", "C:\\x", "images/none.png",
                              "images", ""}) {
    EXPECT_EQ(qv::mirror_media_file(app.path(), subpath).value(), false) << subpath;
  }
  // A refused path must not even leave an empty mirror folder behind.
  EXPECT_FALSE(fs::exists(app / "backups/media"));
  EXPECT_EQ(read_text(app / "backups/secret.txt"), "outside");
}

TEST_F(MirrorMediaFile, ReportsAFailedCopy) {
  write_text(store("images/a.png"), "a");
  // A plain file under this name stops the folder from being created, which fails the copy without
  // relying on permissions.
  write_text(app / "backups/media", "a file where the mirror folder belongs");
  auto r = qv::mirror_media_file(app.path(), "images/a.png");
  ASSERT_FALSE(r);
  // rfind from position 0 is a starts-with test; the system's part of the message is left open.
  EXPECT_EQ(r.error().rfind("mirror media: ", 0), 0u) << r.error();
}

TEST(MirrorMediaFileCommand, AnswersTrueThenFalseThroughTheHarness) {
  TempFolder home;
  StdioHost host(home.path());
  write_text(host.app_data() / "media/articles/a.html", "<p>a</p>");
  auto first = host.call("mirror_media_file", {{"subpath", "articles/a.html"}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value, true);
  EXPECT_EQ(read_text(host.app_data() / "backups/media/articles/a.html"), "<p>a</p>");
  EXPECT_EQ(host.call("mirror_media_file", {{"subpath", "articles/a.html"}}).value, false);
  EXPECT_EQ(host.call("mirror_media_file", {{"subpath", 3}}).error,
            "invalid args `subpath` for command `mirror_media_file`: invalid type: integer `3`, expected a string");
}
