// The log files on disk: rotation at 64 KiB over three files, the size
// checks, and the reader's order, cut and header.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell/diagnostic_log.h"
#include "temp_dir.h"

namespace qv::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact. A file that cannot be opened reads as empty, so absence is
// checked with fs::exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A line of exactly n bytes, its last one the line feed.
std::string line_of(std::size_t n, char fill = 'x') { return std::string(n - 1, fill) + "\n"; }

// The members build on each other and are initialised in the order declared, so `tmp` must stay
// first. The log folder itself is not created here, which leaves that to the writer.
struct LogFolder {
  test::TempDir tmp;
  fs::path dir = tmp.path() / "diagnostics";
  fs::path current = dir / kDiagnosticFileName;
  fs::path one = dir / (std::string(kDiagnosticFileName) + ".1");
  fs::path two = dir / (std::string(kDiagnosticFileName) + ".2");
};

// The limit is inclusive: 65000 + 536 = 65536 still fits, while 65000 + 600 = 65600 does not.
TEST(DiagnosticLogWriter, RotatesOnlyWhenTheLineWouldNotFit) {
  struct Case {
    const char* name;
    std::size_t existing;  // bytes already in the current file, 0 = none
    std::size_t line;
    bool rotates;
  } cases[] = {
      {"65,000 + 600 bytes rotates", 65000, 600, true},
      {"exactly 64 KiB together does not rotate", 65000, 536, false},
      {"an empty current file never rotates", 0, 65536, false},
  };
  for (const auto& c : cases) {
    LogFolder f;
    // For 0 the append is skipped, so that case starts with no file at all.
    if (c.existing) ASSERT_TRUE(append_diagnostic_line(f.dir, line_of(c.existing, 'a')).ok());
    ASSERT_TRUE(append_diagnostic_line(f.dir, line_of(c.line, 'b')).ok()) << c.name;
    if (c.rotates) {
      // The old content moves as a whole and the new line starts the next file alone; a line is
      // not split across two files.
      EXPECT_EQ(slurp(f.one), line_of(c.existing, 'a')) << c.name;
      EXPECT_EQ(slurp(f.current), line_of(c.line, 'b')) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(f.one)) << c.name;
      EXPECT_EQ(fs::file_size(f.current), c.existing + c.line) << c.name;
    }
  }
}

TEST(DiagnosticLogWriter, RefusesALineLongerThanTheFileLimit) {
  LogFolder f;
  // One byte over 65536, so even an empty file could not hold it.
  auto st = append_diagnostic_line(f.dir, line_of(65537));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "diagnostic entry exceeds the bounded log size");
  EXPECT_FALSE(fs::exists(f.current));
}

TEST(DiagnosticLogWriter, KeepsAtMostThreeFilesAndDropsTheOldest) {
  LogFolder f;
  // Each line fills a file on its own, so every append rotates.
  for (char c : std::string("abcde")) ASSERT_TRUE(append_diagnostic_line(f.dir, line_of(40000, c)).ok());
  // Two lines of 40000 bytes exceed 65536, so each append shifts the files by one. After "c" they
  // hold a, b and c from oldest to newest; "d" pushes out a, and "e" pushes out b.
  EXPECT_EQ(slurp(f.two), line_of(40000, 'c'));
  EXPECT_EQ(slurp(f.one), line_of(40000, 'd'));
  EXPECT_EQ(slurp(f.current), line_of(40000, 'e'));
  // Counts every entry in the folder, so a leftover helper file would fail too.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir), fs::directory_iterator{}), 3);
}

TEST(DiagnosticLogWriter, ReportsTheFailedStepWithTheOsText) {
  test::TempDir tmp;
  // A plain file in the folder's place makes the write fail whatever rights the user has, which
  // removing permissions would not do for root.
  std::ofstream(tmp.path() / "diagnostics") << "a file where the folder should be";
  auto st = append_diagnostic_line(tmp.path() / "diagnostics", "{}\n");
  ASSERT_FALSE(st.ok());
  // Only the prefix and the error marker are compared, because the text between them comes from
  // the system.
  EXPECT_EQ(st.error().rfind("diagnostic write: ", 0), 0u) << st.error();
  EXPECT_NE(st.error().find("(os error "), std::string::npos) << st.error();
}

TEST(DiagnosticLogReader, AnswersNothingWhenNothingWasRecorded) {
  LogFolder f;
  auto text = read_diagnostic_text(f.dir);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "");
  fs::create_directories(f.dir);
  // Opening the stream is enough to create the empty file, so this checks an existing but empty
  // log after the missing folder above.
  std::ofstream(f.current).flush();
  text = read_diagnostic_text(f.dir);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "");
}

TEST(DiagnosticLogReader, JoinsTheFilesOldestFirstUnderTheHeader) {
  LogFolder f;
  // This append also creates the folder, which the plain streams further down need, as they cannot
  // create it themselves.
  ASSERT_TRUE(append_diagnostic_line(f.dir, "{\"n\":1}\n").ok());
  auto only_current = read_diagnostic_text(f.dir);
  ASSERT_TRUE(only_current.ok());
  EXPECT_EQ(*only_current, std::string(kDiagnosticLogHeader) + "\n{\"n\":1}\n");

  // Age follows the suffix, not the time of writing: these files are made after the current one,
  // yet must come before it, with .2 first.
  std::ofstream(f.two) << "two\n";
  std::ofstream(f.one) << "one\n";
  auto all = read_diagnostic_text(f.dir);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, std::string(kDiagnosticLogHeader) + "\ntwo\none\n{\"n\":1}\n");
}

TEST(DiagnosticLogReader, KeepsTheLast64KiBOfAFileAndReplacesBrokenUtf8) {
  LogFolder f;
  fs::create_directories(f.dir);
  // A file grown past the limit by hand: its head is dropped, cutting the
  // two-byte "é" in half, which then reads as a replacement character.
  std::string big = "HEAD" + std::string(10, 'h') + "\xC3\xA9" + std::string(65535, 't');
  // The file has 4 + 10 + 2 + 65535 = 65551 bytes. Keeping the last 65536 drops 15: the 14 bytes
  // of the head and the first byte of the "é".
  std::ofstream(f.current, std::ios::binary) << big;
  auto text = read_diagnostic_text(f.dir);
  ASSERT_TRUE(text.ok());
  std::string body = text->substr(std::string(kDiagnosticLogHeader).size() + 1);
  // The replacement character takes three bytes where one was read, so the body is 65538 bytes
  // long: the limit applies to what is read, not to the text returned.
  EXPECT_EQ(body, "\xEF\xBF\xBD" + std::string(65535, 't'));
}

}  // namespace
}  // namespace qv::shell
