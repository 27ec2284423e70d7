// walk_dir against find -L on real folders: the same files, links followed
// into and out of the folder, loops ended, and the failure texts of the
// command as the page receives them.

#include "capture/walk_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backups/stdio_host.h"
#include "media/command_line.h"
#include "media/path_text.h"
#include "media/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using qv::testing::TempFolder;
using qv::testing::write_text;

// Drops order and repeats, so a test that cares about repeats has to compare sizes as well.
std::set<std::string> as_set(const std::vector<std::string>& list) { return {list.begin(), list.end()}; }

// find -L prints the loop it refuses to enter on stderr and exits with 1;
// its list on stdout is still complete.
std::set<std::string> find_files(const fs::path& dir) {
  auto run = qv::testing::run_command("find -L " + qv::testing::quoted(dir) + " -type f 2>/dev/null");
  std::set<std::string> out;
  std::istringstream lines(run.output);
  // Reads one path per line, so names in these tests must not contain a newline. The paths go
  // through lossy_utf8 because walk_dir's results hold replacement characters where a name is not
  // UTF-8.
  for (std::string line; std::getline(lines, line);) out.insert(lossy_utf8(line));
  return out;
}

std::vector<std::string> walk(const fs::path& dir) {
  auto files = capture::walk_dir(dir.string());
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and
  // the caller goes on with an empty list.
  EXPECT_TRUE(files.ok()) << files.error();
  return files.ok() ? *files : std::vector<std::string>{};
}

TEST(WalkDir, ListsTheSameFilesAsFindFollowingLinks) {
  TempFolder tmp;
  const fs::path root = tmp / "chosen";
  const fs::path outside = tmp / "elsewhere";
  write_text(root / "top.pdf", "%PDF");
  write_text(root / "a" / "b" / "c" / "deep.md", "# deep");
  write_text(root / "a" / "notes.txt", "x");
  write_text(root / "empty-file", "");
  fs::create_directories(root / "empty-dir");
  // E9 followed by a hyphen is not valid UTF-8; the path is expected back with EF BF BD, the
  // replacement character, for that one byte.
  write_text(root / ("caf\xE9-latin1.md"), "name is not UTF-8");
  write_text(outside / "far.epub", "zip");
  write_text(outside / "sub" / "farther.mp3", "id3");
  // A link to a file counts as a file under its own path, so top.pdf is expected under two paths.
  fs::create_symlink(root / "top.pdf", root / "a" / "link-to-top.pdf");
  fs::create_symlink(outside, root / "linked-folder");
  fs::create_symlink(outside / "far.epub", root / "linked.epub");
  fs::create_symlink(root / "gone.md", root / "dangling.md");
  fs::create_symlink("..", root / "a" / "b" / "up");  // a loop to an ancestor
  // The name ends like a document, so only the file type can keep it out. Without the ASSERT, a
  // pipe that was never made would let the last check pass for nothing.
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);

  const auto files = walk(root);
  EXPECT_EQ(as_set(files), find_files(root));
  EXPECT_EQ(as_set(files).size(), files.size()) << "a file listed twice";
  // Files behind a link are reported under the link's path, not the target's.
  EXPECT_TRUE(as_set(files).count((root / "linked-folder" / "sub" / "farther.mp3").string()));
  EXPECT_TRUE(as_set(files).count(root.string() + "/caf\xEF\xBF\xBD-latin1.md"));
  EXPECT_FALSE(as_set(files).count((root / "pipe.md").string()));
}

// Unlike the test above, this does not compare with find, which would list in-z.md both under z
// and through x/to-z.
TEST(WalkDir, EndsOnLinkLoopsBetweenSiblings) {
  TempFolder tmp;
  write_text(tmp / "x" / "in-x.md", "x");
  write_text(tmp / "z" / "in-z.md", "z");
  fs::create_symlink("../z", tmp / "x" / "to-z");
  fs::create_symlink("../x", tmp / "z" / "to-x");
  fs::create_symlink("self", tmp / "self");  // a link that resolves to itself

  const auto files = walk(tmp.path());
  // Each folder is entered once, by whichever path reaches it first.
  std::map<std::string, int> by_name;
  // Counts by file name alone, because the path by which a folder is first reached depends on the
  // order of the walk.
  for (const auto& f : files) ++by_name[fs::path(f).filename().string()];
  EXPECT_EQ(by_name, (std::map<std::string, int>{{"in-x.md", 1}, {"in-z.md", 1}}));
}

TEST(WalkDir, KeepsTheGivenFolderTextAndItsTrailingSlash) {
  TempFolder tmp;
  write_text(tmp / "f.md", "x");
  // The slash already given must not be doubled in the results.
  EXPECT_EQ(walk(tmp.path().string() + "/"), std::vector<std::string>{tmp.path().string() + "/f.md"});
  // The link points to the folder that holds it. Walking from alias must keep alias in the path,
  // and must not enter the same folder again through alias/alias.
  fs::create_symlink(tmp.path(), tmp / "alias");
  EXPECT_EQ(walk(tmp / "alias"), std::vector<std::string>{(tmp / "alias" / "f.md").string()});
}

TEST(WalkDirCommand, AnswersThePageWithListsAndFailureTexts) {
  TempFolder tmp;
  const fs::path dir = tmp / "folder";
  write_text(dir / "one.md", "1");
  write_text(dir / ("bad-\xFF-name.pdf"), "2");
  // The host's home lies beside the listed folder, so nothing stored there can show up in the
  // list.
  qv::testing::StdioHost host(tmp / "home");

  auto listed = host.call("walk_dir", {{"dir", dir.string()}});
  ASSERT_TRUE(listed.ok) << listed.error;
  std::set<std::string> got;
  for (const auto& v : listed.value) got.insert(v.get<std::string>());
  EXPECT_EQ(got, (std::set<std::string>{(dir / "one.md").string(), dir.string() + "/bad-\xEF\xBF\xBD-name.pdf"}));

  struct Case {
    std::string dir;
    std::string error;
  };
  // A plain file, a missing path and an empty string get the same refusal, followed by the text as
  // given; for the empty one the message ends after the space. All calls go to one host, so it
  // must keep answering after a refusal.
  for (const Case& c : {Case{(dir / "one.md").string(), "not a directory: " + (dir / "one.md").string()},
                        Case{(dir / "missing").string(), "not a directory: " + (dir / "missing").string()},
                        Case{"", "not a directory: "}}) {
    auto refused = host.call("walk_dir", {{"dir", c.dir}});
    EXPECT_FALSE(refused.ok) << c.dir;
    EXPECT_EQ(refused.error, c.error);
  }
}

}  // namespace
}  // namespace qv
