/*
 * Exercises joining relative names under a base folder, replacing and copying files by way of a
 * temporary sibling, picking unused names, measuring folder trees and repairing invalid UTF-8.
 * Tests that touch the disk work in a TempFolder of their own, so no files are shared between
 * them. The write and copy tests check the target's contents and also look for temporary files
 * left beside it. Where a resource limit or a kill signal must hit the writer, the write runs in a
 * forked child, and the parent waits for it before it inspects the folder. Expected failures
 * include Linux error numbers.
 */
#include "media/safe_paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "media/path_text.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::testing::names_in;
using qv::testing::read_text;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// Names in `folder` that look like one of our temporary files.
std::vector<std::string> temp_files_in(const fs::path& folder) {
  std::vector<std::string> out;
  // The length test has to come first. For a three-letter name, size() - 4 wraps round to npos,
  // which is also what rfind returns when ".tmp" is missing, so the name would be taken for a
  // match.
  for (const auto& name : names_in(folder))
    if (name.size() > 4 && name.rfind(".tmp") == name.size() - 4) out.push_back(name);
  return out;
}

}  // namespace

TEST(JoinInside, AcceptsPlainNamesOnly) {
  const fs::path base = "/data/media";
  struct Case {
    const char* relative;
    std::optional<fs::path> expected;
  };
  // An empty relative path means the base itself. A single dot is dropped after the first name but
  // refused at the front, and ".." is refused anywhere, even where "a/../b" would stay inside.
  // Names that merely contain dots, such as "..x", are plain. Backslashes separate names and a
  // drive prefix is refused in any position, although the tests run on a system where both are
  // legal in file names.
  const Case cases[] = {
      {"", base},
      {"images/a.png", base / "images" / "a.png"},
      {"a//b/", base / "a" / "b"},
      {"a/./b", base / "a" / "b"},
      {"a\\b", base / "a" / "b"},
      {"a/.", base / "a"},
      {"..x/y..", base / "..x" / "y.."},
      {"../x", std::nullopt},
      {"a/../b", std::nullopt},
      {"a/..", std::nullopt},
      {"./a", std::nullopt},
      {".", std::nullopt},
      {"/a", std::nullopt},
      {"\\a", std::nullopt},
      {"C:\\a", std::nullopt},
      {"C:a", std::nullopt},
      {"c:/a", std::nullopt},
      {"a/C:b", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"//server/share", std::nullopt},
      {"\\\\?\\C:\\a", std::nullopt},
  };
  for (const auto& c : cases) {
    // Paths compare name by name, so a doubled separator in a result would go unnoticed here. A
    // refusal equals std::nullopt.
    EXPECT_EQ(qv::join_inside(base, c.relative), c.expected) << "relative: " << c.relative;
  }
  // A base given with a trailing separator joins the same way.
  EXPECT_EQ(qv::join_inside("/data/media/", "images/a.png"), fs::path("/data/media/images/a.png"));
  // A relative base stays relative and is not resolved against the working directory.
  EXPECT_EQ(qv::join_inside("relative/base", "a"), fs::path("relative/base/a"));
}

TEST(SiblingTempPath, NamesAHiddenFileBesideTheTarget) {
  fs::path t = qv::sibling_temp_path("/x/y/photo.png", "write");
  EXPECT_EQ(t.parent_path(), fs::path("/x/y"));
  // The name is a dot, the target's name, the purpose, a number without leading zeros, and .tmp.
  EXPECT_TRUE(std::regex_match(t.filename().string(), std::regex(R"(\.photo\.png\.write\.[1-9][0-9]*\.tmp)")))
      << t;

  // A path that ends in a separator has an empty file name, so "file" takes its place and the
  // parent is still /x/y.
  fs::path nameless = qv::sibling_temp_path("/x/y/", "copy");
  EXPECT_EQ(nameless.parent_path(), fs::path("/x/y"));
  EXPECT_TRUE(std::regex_match(nameless.filename().string(), std::regex(R"(\.file\.copy\.[0-9]+\.tmp)"))) << nameless;

  // A name that is not UTF-8 is read with the replacement character.
  fs::path odd = qv::sibling_temp_path("/x/a\xff.txt", "copy");
  // Calling rfind with position 0 asks only whether the name starts with this text. The single
  // byte FF has become the three bytes of U+FFFD.
  EXPECT_EQ(odd.filename().string().rfind(".a\xEF\xBF\xBD.txt.copy.", 0), 0u) << odd;
}

TEST(WriteFileReplacing, CreatesFoldersAndReplacesWholeTarget) {
  TempFolder dir;
  fs::path target = dir / "deep/er/note.md";
  ASSERT_TRUE(qv::write_file_replacing(target, "a long first version of the note"));
  EXPECT_EQ(read_text(target), "a long first version of the note");

  // The second text is shorter on purpose: writing over the old file in place without truncating
  // it would leave the tail of the first version.
  ASSERT_TRUE(qv::write_file_replacing(target, "short"));
  EXPECT_EQ(read_text(target), "short");
  // The target being alone in its folder shows that the temporary file was renamed and not copied
  // and left behind.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"note.md"});
}

TEST(WriteFileReplacing, FailedRenameLeavesNoTemporaryFile) {
  TempFolder dir;
  // A file cannot be renamed over a folder, so the final step fails with EISDIR (21) after the
  // temporary file has been written beside it.
  fs::create_directories(dir / "target/inner");
  auto st = qv::write_file_replacing(dir / "target", "bytes");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("(os error 21)"), std::string::npos) << st.error();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::is_directory(dir / "target/inner"));
}

TEST(WriteFileReplacing, FailedParentCreationIsReturned) {
  TempFolder dir;
  write_text(dir / "blocker", "file in the way");
  // The parent of child.txt is a regular file, so making the folder fails with ENOTDIR (20) before
  // there is anywhere to put a temporary file.
  auto st = qv::write_file_replacing(dir / "blocker/child.txt", "bytes");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("(os error 20)"), std::string::npos) << st.error();
}

// A write cut short by the file-size limit (which holds for root too) fails
// with the system's error, keeps the old target and leaves no temporary file.
TEST(WriteFileReplacing, FailedWriteKeepsOldTargetAndCleansUp) {
  TempFolder dir;
  fs::path target = dir / "target.bin";
  write_text(target, "old contents");

  // The file-size limit holds for a whole process, and a lowered hard limit cannot be raised again
  // without privilege. Setting it in a child keeps it away from the remaining tests.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ ends the process at the limit. Once it is ignored, the write call returns
    // EFBIG (27), which is the error path under test.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The limit is 1 MiB and the content 2 MiB, so the write fails after part of the data may
    // already be on disk.
    auto st = qv::write_file_replacing(target, std::string(2 << 20, 'x'));
    bool ok = !st && st.error() == "File too large (os error 27)";
    // Leaving through _exit runs no destructors, so the child's copy of TempFolder does not delete
    // the folder the parent is about to inspect. The exit status carries the verdict, since a
    // failed expectation recorded in the child would never reach the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "write did not fail with EFBIG";
  EXPECT_EQ(read_text(target), "old contents");
  EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

// A process killed while it writes never exposes a partial file under the
// target's name.
TEST(WriteFileReplacing, KilledWriterLeavesOldTargetWhole) {
  TempFolder dir;
  fs::path target = dir / "collection.bin";
  std::string old(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes (0, 131, 11, 142 and so on), which does not line up with
  // power-of-two blocks, so a shifted or swapped block would show.
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 131 % 251);
  write_text(target, old);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writing 200 MiB takes long enough for the parent to catch the file half written.
    std::string big(200u * 1024 * 1024, 'n');
    (void)qv::write_file_replacing(target, big);
    _exit(0);
  }
  // Kill as soon as the temporary file has started to fill.
  bool seen = false;
  // The wait sleeps at most 20000 times 500 microseconds, about ten seconds, before giving up.
  for (int i = 0; i < 20000 && !seen; ++i) {
    for (const auto& name : temp_files_in(dir.path())) {
      std::error_code ec;
      if (fs::file_size(dir / name, ec) > 0) seen = true;
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // The child is killed and reaped before `seen` is asserted, so a failed test does not leave a
  // writer running.
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(seen) << "temporary file never appeared";
  // A child that reached _exit(0) had finished its write, and the run would then prove nothing
  // about an interrupted one.
  ASSERT_TRUE(WIFSIGNALED(status)) << "writer finished before it could be killed";
  // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of the failure message.
  EXPECT_TRUE(read_text(target) == old) << "target changed";
}

TEST(CopyFileAtomic, CopiesBytesAndReplacesTarget) {
  TempFolder dir;
  // The length of 24581 bytes is odd, so the copy cannot end on a whole block, and the last short
  // piece has to be written and counted too.
  std::string bytes(8 * 1024 * 3 + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 253);
  write_text(dir / "src.bin", bytes);
  write_text(dir / "out/dst.bin", "previous and longer than nothing");

  auto n = qv::copy_file_atomic(dir / "src.bin", dir / "out/dst.bin");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, bytes.size());
  EXPECT_TRUE(read_text(dir / "out/dst.bin") == bytes);
  EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"dst.bin"});

  write_text(dir / "empty", "");
  // A count of zero is a success: the empty file and its missing parent folder must both be
  // created.
  auto zero = qv::copy_file_atomic(dir / "empty", dir / "new/empty-copy");
  ASSERT_TRUE(zero) << zero.error();
  EXPECT_EQ(*zero, 0u);
  EXPECT_TRUE(fs::is_regular_file(dir / "new/empty-copy"));
}

TEST(CopyFileAtomic, MissingSourceFailsBeforeAnyTemporaryFile) {
  TempFolder dir;
  auto n = qv::copy_file_atomic(dir / "nope", dir / "a/b/target");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "No such file or directory (os error 2)");
  // The target's folders are made even though the copy fails, so a caller may find new empty
  // folders after an error.
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
  EXPECT_TRUE(names_in(dir / "a/b").empty());
}

TEST(CopyFileAtomic, ReadFailureRemovesTemporaryFileAndKeepsTarget) {
  TempFolder dir;
  fs::create_directories(dir / "source-folder");
  write_text(dir / "target", "keep me");
  // Linux lets a folder be opened for reading and reports EISDIR only on the read itself, so this
  // failure comes later than that of a missing source.
  auto n = qv::copy_file_atomic(dir / "source-folder", dir / "target");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_text(dir / "target"), "keep me");
  EXPECT_TRUE(temp_files_in(dir.path()).empty());
}

TEST(CopyFileIfAbsent, CopiesOnlyWhereNothingIsAndLeavesNoTemporary) {
  TempFolder dir;
  write_text(dir / "src", "new bytes");
  auto fresh = qv::copy_file_if_absent(dir / "src", dir / "out/fresh");
  ASSERT_TRUE(fresh) << fresh.error();
  // The result has two layers: an error if the copy failed, otherwise the byte count, or
  // std::nullopt when the name was taken. "new bytes" is 9 bytes long.
  EXPECT_EQ(*fresh, std::optional<std::uint64_t>{9});
  EXPECT_EQ(read_text(dir / "out/fresh"), "new bytes");

  // Whatever holds the name wins: a file, or a link that points nowhere.
  write_text(dir / "out/taken", "older");
  // An existence check that follows links would report this name as free, because the link's
  // destination is missing. The link itself must still count as taken.
  fs::create_symlink(dir / "nowhere", dir / "out/dangling");
  for (const char* name : {"taken", "dangling"}) {
    auto kept = qv::copy_file_if_absent(dir / "src", dir / "out" / name);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, std::nullopt) << name;
  }
  EXPECT_EQ(read_text(dir / "out/taken"), "older");
  EXPECT_TRUE(fs::is_symlink(dir / "out/dangling"));
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the link was not followed";
  EXPECT_TRUE(temp_files_in(dir / "out").empty());
}

TEST(UniqueSiblingPath, SkipsNamesThatExist) {
  TempFolder dir;
  // The result joins the prefix, the given number and a counter that starts at 0. Existing files
  // and folders both push the counter on, as the next cases show.
  EXPECT_EQ(qv::unique_sibling_path(dir.path(), "media-gc-scan", 42), dir / "media-gc-scan-42-0");

  write_text(dir / "media.import-old-7-0", "file");
  EXPECT_EQ(qv::unique_sibling_path(dir.path(), "media.import-old", 7), dir / "media.import-old-7-1");

  fs::create_directories(dir / "media-gc-scan-9-0");
  fs::create_directories(dir / "media-gc-scan-9-1");
  EXPECT_EQ(qv::unique_sibling_path(dir.path(), "media-gc-scan", 9), dir / "media-gc-scan-9-2");

  // Without a number the function supplies one of its own. It only returns a name and creates
  // nothing, so the name is not reserved until the caller uses it.
  fs::path fresh = qv::unique_sibling_path(dir.path(), "media-gc-scan");
  EXPECT_TRUE(std::regex_match(fresh.filename().string(), std::regex(R"(media-gc-scan-[1-9][0-9]*-0)"))) << fresh;
  EXPECT_FALSE(fs::exists(fresh));
}

TEST(MeasureTree, CountsFilesAndBytes) {
  TempFolder dir;
  write_text(dir / "single", "12345");
  fs::create_directories(dir / "empty");
  write_text(dir / "tree/a", "abc");
  write_text(dir / "tree/sub/b", "defg");
  fs::create_directories(dir / "tree/sub/empty");
  // A link to a file outside the tree counts as that file.
  fs::create_symlink(dir / "single", dir / "tree/link-to-single");

  struct Case {
    const char* path;
    std::uint64_t files, bytes;
  };
  // The tree holds a (3 bytes), sub/b (4) and the link to single (5), so 3 files and 12 bytes.
  // Folders add nothing, and a path that is itself a file counts as one.
  const Case cases[] = {{"single", 1, 5}, {"empty", 0, 0}, {"tree", 3, 12}};
  for (const auto& c : cases) {
    auto m = qv::measure_tree(dir / c.path);
    ASSERT_TRUE(m) << c.path << ": " << m.error();
    EXPECT_EQ(m->files, c.files) << c.path;
    EXPECT_EQ(m->bytes, c.bytes) << c.path;
  }

  auto missing = qv::measure_tree(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(MeasureTree, LinkLoopCountsEachFileOnce) {
  TempFolder dir;
  write_text(dir / "top/f", "xyz");
  write_text(dir / "top/inner/g", "12");
  fs::create_directory_symlink(dir / "top", dir / "top/inner/back-to-top");
  // A relative link is resolved from the folder that holds it, so ".." in top/inner also leads
  // back to top. A walk that followed links without remembering visited folders would count f and
  // g again.
  fs::create_directory_symlink("..", dir / "top/inner/parent");

  auto m = qv::measure_tree(dir / "top");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->files, 2u);
  EXPECT_EQ(m->bytes, 5u);
}

TEST(PathText, ReplacesEachMaximalInvalidSequence) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A sequence cut short gets one replacement for its valid beginning, as in E2 82. Where the
  // second byte is already impossible, each byte gets its own: after ED only 80 to 9F may follow
  // and after F4 only 80 to 8F, so ED A0 80 gives three and F4 90 80 80 gives four. Literals are
  // split after a hex escape because a following letter such as d would be read as another hex
  // digit.
  const Case cases[] = {
      {"plain-name.zip", true, "plain-name.zip"},
      {"m\xC3\xA9" "dia", true, "m\xC3\xA9" "dia"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\xE2\x82", false, r},                      // cut short: one replacement
      {"\xF0\x9F\x98x", false, r + "x"},           // cut short before a plain byte
      {"\xED\xA0\x80", false, r + r + r},          // surrogate: no valid prefix
      {"\xC0\xAF", false, r + r},                  // overlong form
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(qv::lossy_utf8(c.in), c.lossy) << c.in;
  }
}
