/*
 * Drives the ZIP writer and lets Info-ZIP's unzip and zipinfo judge the archives, so a mistake
 * shared by the project's own reader and writer cannot hide. The order of calls is create, then
 * whole entries through the add methods or one built up with begin_entry and write or write_from,
 * then finish. The failure tests pin down what breaks that order: a failed write stops the writer
 * for good, and a finished archive takes no more entries. The DOS date conversion is tested on its
 * own with packed values.
 */
#include "archive/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <random>

#include "archive/zip_format.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::archive::ZipEntryOptions;
using qv::archive::ZipMethod;
using qv::archive::ZipWriter;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// Bytes that deflate well in places and not at all in others, over several
// 8 KiB chunks.
std::string mixed_bytes(std::size_t size) {
  std::mt19937 rng(7);
  std::string s(size, '\0');
  // Even 4 KiB blocks repeat the phrase and odd ones are random, so an 8 KiB chunk holds both
  // kinds. The phrase has 12 characters, so i % 12 never reaches its closing zero.
  for (std::size_t i = 0; i < size; ++i) s[i] = (i / 4096) % 2 ? static_cast<char>(rng()) : "sqlite page "[i % 12];
  return s;
}

}  // namespace

// The archive is read back by Info-ZIP, an independent reader: every entry
// passes its CRC test, holds the bytes given, and carries the attributes,
// method and time asked for.
TEST(ZipWriter, InfoZipReadsEveryEntryBack) {
  TempFolder dir;
  // 102,403 bytes, the size expected from zipinfo below; the odd 3 bytes leave a last chunk that
  // is not full.
  const std::string big = mixed_bytes(100 * 1024 + 3);
  write_text(dir / "source.db", big);
  fs::path zip = dir / "out.zip";

  ZipEntryOptions at_noon;
  at_noon.modified = 1709214358;  // 2024-02-29 13:45:58 UTC
  ZipEntryOptions stored = at_noon;
  stored.method = ZipMethod::Stored;

  auto w = ZipWriter::create(zip);
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE(w->add_file("collection.db", dir / "source.db", at_noon));
  ASSERT_TRUE(w->add_directory("media", at_noon.modified));
  ASSERT_TRUE(w->add_bytes("media/stored.txt", "kept as is", stored));
  ASSERT_TRUE(w->add_bytes("media/empty", "", at_noon));
  // The two escapes are the UTF-8 bytes of one accented letter. A hex escape swallows any hex
  // digits after it, so the dot that follows is what ends it.
  ASSERT_TRUE(w->begin_entry("media/caf\xC3\xA9.txt", at_noon));
  ASSERT_TRUE(w->write("in "));
  ASSERT_TRUE(w->write("two parts"));
  // No call closes the entry begun above; finish has to complete it before it writes the central
  // directory.
  ASSERT_TRUE(w->finish());

  auto test = run_command("unzip -tq " + quoted(zip));
  EXPECT_EQ(test.status, 0) << test.output;

  struct Extracted {
    const char* name;
    std::string bytes;
  };
  const Extracted entries[] = {{"collection.db", big},
                               {"media/stored.txt", "kept as is"},
                               {"media/empty", ""},
                               {"media/caf\xC3\xA9.txt", "in two parts"}};
  for (const auto& e : entries) {
    auto out = run_command("unzip -p " + quoted(zip) + " '" + e.name + "'");
    EXPECT_EQ(out.status, 0) << e.name;
    EXPECT_TRUE(out.output == e.bytes) << e.name << " differs";
  }

  auto info = run_command("zipinfo " + quoted(zip));
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("-rw-r--r--  2.0 unx   102403 b"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("defN 24-Feb-29 13:45 collection.db"), std::string::npos) << info.output;
  // The folder was added as plain `media`, so the slash seen here was put on by the writer.
  EXPECT_NE(info.output.find("drwxr-xr-x  2.0 unx        0 b- stor 24-Feb-29 13:45 media/"), std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("stor 24-Feb-29 13:45 media/stored.txt"), std::string::npos) << info.output;
  // The folder counts as an entry: four files and `media/` make five.
  EXPECT_NE(info.output.find("5 files"), std::string::npos) << info.output;

  auto verbose = run_command("zipinfo -v " + quoted(zip) + " collection.db");
  EXPECT_NE(verbose.output.find("compression method:                             deflated"), std::string::npos)
      << verbose.output;
  EXPECT_NE(verbose.output.find("compression sub-type (deflation):               normal"), std::string::npos);
  // DOS times move in steps of two seconds. 58 is even, so it survives exactly; an odd second
  // would not.
  EXPECT_NE(verbose.output.find("2024 Feb 29 13:45:58"), std::string::npos) << verbose.output;
  // Without an extra field there is no second timestamp, so the times above can only come from the
  // DOS fields and do not shift with the machine's time zone.
  EXPECT_NE(verbose.output.find("length of extra field:                          0 bytes"), std::string::npos);
  EXPECT_NE(verbose.output.find("file security status:                           not encrypted"), std::string::npos);
}

TEST(ZipFormat, DosTimesComeFromUtcAndClampToTheFieldRange) {
  struct Case {
    std::time_t t;
    std::uint16_t time, date;
  };
  // Time packs hour, minute and half the seconds; date packs years since 1980, month and day. For
  // the first case 58 / 2 = 29 and 2024 - 1980 = 44. The last case clamps to the largest value,
  // 2107-12-31 23:59:58, since 127 + 1980 = 2107.
  const Case cases[] = {
      {1709214358, (13 << 11) | (45 << 5) | 29, (44 << 9) | (2 << 5) | 29},  // 2024-02-29 13:45:58
      {315532800, 0, (0 << 9) | (1 << 5) | 1},                               // 1980-01-01 00:00:00
      {0, 0, (0 << 9) | (1 << 5) | 1},                                       // before 1980
      {4354819200, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31}, // 2108-01-01
  };
  for (const auto& c : cases) {
    auto d = qv::archive::dos_date_time_utc(c.t);
    EXPECT_EQ(d.time, c.time) << c.t;
    EXPECT_EQ(d.date, c.date) << c.t;
  }
}

// Local headers stay free of ZIP64 marking, so one entry past 4 GiB is
// refused (archives past 4 GiB or 65,535 entries are zip_reader_test's).
TEST(ZipWriter, RefusesAnEntryThatWouldNeedZip64) {
  TempFolder dir;
  // More than 4 GiB of zero pages, never touched: the size alone is refused.
  const std::size_t huge = 0x100000000ull + 1;
  void* zeros = ::mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  auto w = ZipWriter::create(dir / "big.zip");
  ASSERT_TRUE(w);
  // This succeeds because no size is given yet; the limit can only be met in write.
  ASSERT_TRUE(w->begin_entry("huge.bin"));
  auto st = w->write(std::string_view(static_cast<const char*>(zeros), huge));
  ::munmap(zeros, huge);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "zip entry huge.bin is larger than 4 GiB, which needs ZIP64 (not supported)");
  // The writer stops there instead of writing an archive with wrong sizes.
  EXPECT_EQ(w->finish().error(), "zip writer stopped after an earlier failure");

}

TEST(ZipWriter, FailuresAreTheSystemsText) {
  TempFolder dir;
  auto missing_folder = ZipWriter::create(dir / "no/such/folder.zip");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error(), "No such file or directory (os error 2)");

  auto w = ZipWriter::create(dir / "a.zip");
  ASSERT_TRUE(w);
  // Failing to open the source does not stop the writer: the next begin_entry on it must still
  // succeed.
  auto no_source = w->add_file("x", dir / "absent");
  EXPECT_EQ(no_source.error(), "No such file or directory (os error 2)");

  // Reading a folder as the entry's data fails while copying.
  ASSERT_TRUE(w->begin_entry("folder-as-file"));
  // Linux lets a folder be opened for reading and refuses only the read itself, so the error
  // arises inside write_from.
  int fd = ::open(dir.path().c_str(), O_RDONLY);
  auto st = w->write_from(fd);
  ::close(fd);
  EXPECT_EQ(st.error(), "Is a directory (os error 21)");

  auto finished = ZipWriter::create(dir / "b.zip");
  ASSERT_TRUE(finished);
  ASSERT_TRUE(qv::archive::finish_zip(*finished, "backup zip finish"));
  EXPECT_EQ(finished->add_bytes("late", "x").error(), "zip archive already finished");
  auto list = run_command("unzip -l " + quoted(dir / "b.zip") + " 2>&1");
  // An archive with no entries is still valid, and unzip recognises it as empty.
  EXPECT_NE(list.output.find("zipfile is empty"), std::string::npos) << list.output;
}
