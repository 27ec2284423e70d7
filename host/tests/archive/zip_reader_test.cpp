/*
 * Tests the ZIP reader mostly on archives made by outside tools: a shell command builds an archive
 * in a temporary folder, open_zip parses it, and extract streams an entry through a sink so the
 * result can be compared with the source bytes or with an exact error text. Opening and extracting
 * are checked apart, because an encrypted, undecodable or damaged entry must still open and fail
 * only when its data is asked for. The last two tests use the project's own writer to go past the
 * format's 16-bit entry count and 32-bit offset, then read the result with both this reader and
 * Info-ZIP.
 */
#include "archive/zip_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <random>

#include "archive/zip_writer.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::Result;
using qv::Status;
using qv::UniqueFd;
using qv::archive::ZipEntry;
using qv::archive::ZipReader;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

const std::string kMakeZip = std::string("python3 ") + QV_SOURCE_DIR + "/tests/archive/make_zip.py";

Result<ZipReader> open_zip(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return qv::fail("cannot open " + path.string());
  // Ownership of the descriptor moves into the reader, so nothing here may use or close it
  // afterwards.
  return ZipReader::read(std::move(fd));
}

// The entry's bytes, or its failure text prefixed by "!".
std::string extract(const ZipReader& zip, const std::string& name) {
  const ZipEntry* e = zip.find(name);
  // A missing entry also becomes text, so the caller's comparison fails with a readable reason and
  // no null pointer is followed.
  if (!e) return "!no entry " + name;
  std::string out;
  Status st = zip.extract(*e, [&](const char* p, std::size_t n) -> Status {
    // The sink may be called many times for one entry, so it appends.
    out.append(p, n);
    return {};
  });
  // On failure the bytes gathered so far are dropped and only the error text comes back.
  return st ? out : "!" + st.error();
}

// Returns void because ASSERT_EQ needs that. A failure leaves only this function, not the test
// that called it. The tool's own output is thrown away, so the echoed exit status is all that is
// compared.
void sh(const std::string& command) {
  auto r = run_command("cd /tmp && " + command + " >/dev/null 2>&1; echo $?");
  ASSERT_EQ(r.output, "0\n") << command;
}

// A random block repeated at a distance of 50,000 bytes (beyond deflate's
// 32 KiB window, within Deflate64's 64 KiB one), then plain text.
std::string long_distance_bytes() {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::string block(50000, '\0');
  for (auto& c : block) c = static_cast<char>(rng());
  std::string out;
  // The random block has next to no repeats inside itself, so its copies can only be matched
  // 50,000 bytes back. A Deflate64 decoder that kept just 32 KiB of history would fail here.
  for (int i = 0; i < 4; ++i) out += block;
  for (int i = 0; i < 20000; ++i) out += "line " + std::to_string(i) + " of some text\n";
  return out;
}

}  // namespace

// Archives from Info-ZIP, 7-Zip, Python and scripted XZ and Zstandard
// entries: every method we read gives back the exact bytes.
TEST(ZipReader, ReadsEveryMethodFromCommonWriters) {
  TempFolder dir;
  const std::string data = long_distance_bytes();
  write_text(dir / "data.bin", data);
  const std::string d = quoted(dir.path());
  struct Case {
    const char* label;
    std::string command;  // writes out.zip holding data.bin
    std::uint16_t method;
    // Info-ZIP names an entry read from standard input `-`, so the piped case overrides this
    // default.
    std::string entry = "data.bin";
  };
  // The name of a zipfile constant is appended as the argument, and getattr turns it into the
  // method, so the trailing space matters.
  const std::string py = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile('out.zip','w',getattr(zipfile,sys.argv[1])); "
                         "z.write('data.bin'); z.close()\" ";
  const Case cases[] = {
      {"zip deflate", "zip -q -6 out.zip data.bin", 8},
      {"zip stored", "zip -q -0 out.zip data.bin", 0},
      {"zip forced ZIP64", "zip -q -fz out.zip data.bin", 8},
      {"zip from a pipe (data descriptor)", "cat data.bin | zip -q out.zip -", 8, "-"},
      {"7z Deflate64", "7z a -tzip -mm=Deflate64 out.zip data.bin", 9},
      {"7z BZip2", "7z a -tzip -mm=BZip2 out.zip data.bin", 12},
      {"7z LZMA", "7z a -tzip -mm=LZMA out.zip data.bin", 14},
      {"python LZMA", py + "ZIP_LZMA", 14},
      {"python BZIP2", py + "ZIP_BZIP2", 12},
      {"scripted XZ", kMakeZip + " out.zip data.bin=data.bin:xz", 95},
      {"scripted Zstandard", kMakeZip + " out.zip data.bin=data.bin:zstd", 93},
      {"scripted data descriptor", kMakeZip + " out.zip data.bin=data.bin:descriptor", 8},
  };
  for (const auto& c : cases) {
    // zip and 7z add to an archive that already exists. A leftover out.zip would give the piped
    // case two entries, data.bin and `-`, and break the count below.
    fs::remove(dir / "out.zip");
    auto run = run_command("cd " + d + " && " + c.command + " >/dev/null 2>&1; echo $?");
    ASSERT_EQ(run.output, "0\n") << c.label;
    auto zip = open_zip(dir / "out.zip");
    ASSERT_TRUE(zip) << c.label << ": " << zip.error();
    ASSERT_EQ(zip->entries().size(), 1u) << c.label;
    EXPECT_EQ(zip->entries()[0].method, c.method) << c.label;
    std::string got = extract(*zip, c.entry);
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes. The
    // first 200 bytes are enough to show an error text from extract.
    EXPECT_TRUE(got == data) << c.label << ": " << got.substr(0, 200);
  }
}

// Encrypted entries and methods we do not decode fail by name and method.
TEST(ZipReader, RefusesEncryptionAndUnknownMethodsByName) {
  TempFolder dir;
  // 5,000 equal bytes shrink well, so zip chooses deflate and the first case can expect method 8.
  // Data that did not shrink would be stored, and the message would change.
  write_text(dir / "secret.txt", std::string(5000, 's'));
  const std::string d = "cd " + quoted(dir.path()) + " && ";
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"zip -q -P pw out.zip secret.txt",
       "zip entry secret.txt is encrypted (method 8 (deflate)), which is not supported"},
      {"7z a -tzip -ppw -mem=AES256 out.zip secret.txt",
       "zip entry secret.txt is encrypted (method 99 (AES)), which is not supported"},
      {"7z a -tzip -mm=PPMd out.zip secret.txt",
       "zip entry secret.txt uses compression method 98 (PPMd), which is not supported"},
      {kMakeZip + " out.zip secret.txt=secret.txt:stored,method=77",
       "zip entry secret.txt uses compression method 77 (unknown), which is not supported"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "out.zip");
    ASSERT_EQ(run_command(d + c.command + " >/dev/null 2>&1; echo $?").output, "0\n") << c.command;
    auto zip = open_zip(dir / "out.zip");
    // Opening has to succeed even here; the refusal belongs to the single entry, so other entries
    // of such an archive could still be listed.
    ASSERT_TRUE(zip) << zip.error();
    EXPECT_EQ(extract(*zip, "secret.txt"), "!" + c.error);
  }
}

// Damaged entries: a wrong CRC, more bytes than declared, fewer, data cut
// short. Nothing past the declared size ever reaches the sink.
TEST(ZipReader, CatchesDamagedEntries) {
  TempFolder dir;
  std::mt19937 rng(3);
  std::string data(100000, '\0');
  // Every third byte is `x` and the rest are random letters from a to d. That compresses, but the
  // 66,666 random letters carry 2 bits apiece, so about 16 KB must remain and a cut stream has
  // real data to lose.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = i % 3 ? 'a' + static_cast<char>(rng() % 4) : 'x';
  write_text(dir / "a.bin", data);
  struct Case {
    std::string spec;
    std::string error;
  };
  // The declared size is what differs in the size cases: -10 makes the real data run over it, +10
  // makes the data stop short. The cut cases have their own message because the compressed stream
  // itself breaks off.
  const Case cases[] = {
      {"stored,crc=bad", "zip entry e fails its CRC-32 check"},
      {"deflate,crc=bad", "zip entry e fails its CRC-32 check"},
      {"zstd,crc=bad", "zip entry e fails its CRC-32 check"},
      {"stored,size=-10", "zip entry e holds more data than its declared size"},
      {"deflate,size=-10", "zip entry e holds more data than its declared size"},
      {"xz,size=-1", "zip entry e holds more data than its declared size"},
      {"stored,size=+10", "zip entry e ends before its declared size"},
      {"deflate,size=+10", "zip entry e ends before its declared size"},
      {"deflate,cut=50", "zip entry e: compressed data ends early"},
      {"xz,cut=50", "zip entry e: compressed data ends early"},
      {"zstd,cut=50", "zip entry e: compressed data ends early"},
  };
  for (const auto& c : cases) {
    const fs::path zip_path = dir / "bad.zip";
    ASSERT_EQ(run_command(kMakeZip + " " + quoted(zip_path) + " e=" + quoted(dir / "a.bin") + ":" + c.spec +
                          " >/dev/null 2>&1; echo $?")
                  .output,
              "0\n")
        << c.spec;
    auto zip = open_zip(zip_path);
    ASSERT_TRUE(zip) << zip.error();
    // Counts what reached the sink before the failure, since extraction may hand over bytes before
    // it finds the damage.
    std::uint64_t passed = 0;
    const ZipEntry& e = zip->entries().at(0);
    Status st = zip->extract(e, [&](const char*, std::size_t n) -> Status {
      passed += n;
      return {};
    });
    ASSERT_FALSE(st) << c.spec;
    EXPECT_EQ(st.error(), c.error) << c.spec;
    EXPECT_LE(passed, e.uncompressed_size) << c.spec;
  }
}

// Archive-level faults must show up on opening, while a failure returned by the sink must come
// back from extract word for word, with no entry name put in front.
TEST(ZipReader, TellsWhatIsWrongWithTheArchiveAndPassesSinkFailuresOn) {
  TempFolder dir;
  write_text(dir / "text.zip", "this is plain text, long enough to hold an end record, but it has none");
  auto text = open_zip(dir / "text.zip");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "not a zip archive (no end of central directory record)");

  write_text(dir / "a.txt", "hello");
  sh("cd " + quoted(dir.path()) + " && zip -q ok.zip a.txt");
  // The archive cut off inside its central directory.
  std::string bytes = read_text(dir / "ok.zip");
  // An archive without a comment ends in a 22-byte end record, so taking 30 bytes removes that and
  // the last 8 bytes of the central directory.
  write_text(dir / "cut.zip", bytes.substr(0, bytes.size() - 30));
  EXPECT_FALSE(open_zip(dir / "cut.zip"));

  auto zip = open_zip(dir / "ok.zip");
  ASSERT_TRUE(zip);
  Status st = zip->extract(zip->entries()[0], [](const char*, std::size_t) -> Status { return qv::fail("disk full"); });
  EXPECT_EQ(st.error(), "disk full");
}

TEST(ZipReader, KnowsFoldersAndSymbolicLinks) {
  TempFolder dir;
  write_text(dir / "f/target.txt", "t");
  fs::create_symlink("target.txt", dir / "f/link");
  // -y stores the link itself where zip would otherwise follow it and store the target's content;
  // -r brings in the folder entry `f/`.
  sh("cd " + quoted(dir.path()) + " && zip -q -r -y out.zip f");
  auto zip = open_zip(dir / "out.zip");
  ASSERT_TRUE(zip) << zip.error();
  // Folder entries carry a trailing slash in their name, so the lookup needs it too.
  ASSERT_NE(zip->find("f/"), nullptr);
  EXPECT_TRUE(zip->find("f/")->is_directory());
  EXPECT_TRUE(zip->find("f/link")->is_symlink());
  EXPECT_FALSE(zip->find("f/target.txt")->is_symlink());
  EXPECT_FALSE(zip->find("f/target.txt")->is_directory());
}

// More than 65,535 entries: the writer adds the ZIP64 end records, Info-ZIP
// and our reader see every entry.
TEST(ZipWriter64, WritesZip64EndRecordsPastTheEntryLimit) {
  TempFolder dir;
  const fs::path path = dir / "many.zip";
  auto w = qv::archive::ZipWriter::create(path);
  ASSERT_TRUE(w);
  qv::archive::ZipEntryOptions stored;
  stored.method = qv::archive::ZipMethod::Stored;
  const int count = 70000;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(w->add_bytes("e" + std::to_string(i), std::to_string(i), stored)) << i;
  ASSERT_TRUE(w->finish());

  auto test = run_command("unzip -tq " + quoted(path) + " 2>&1");
  EXPECT_EQ(test.status, 0) << test.output;
  auto zip = open_zip(path);
  ASSERT_TRUE(zip) << zip.error();
  // The classic end record counts in 16 bits, where 70,000 would wrap to 4,464. A full match shows
  // that the ZIP64 count was written and read.
  ASSERT_EQ(zip->entries().size(), static_cast<std::size_t>(count));
  EXPECT_EQ(extract(*zip, "e69999"), "69999");
  // Local headers carry no ZIP64 marking: no extra fields at all.
  auto info = run_command("zipinfo -v " + quoted(path) + " e0");
  EXPECT_NE(info.output.find("length of extra field:                          0 bytes"), std::string::npos);
}

// An entry that starts past 4 GiB keeps its offset in the central
// directory's ZIP64 field; both readers find it.
TEST(ZipWriter64, EntriesPastFourGibKeepTheirOffsetInZip64Fields) {
  TempFolder dir;
  const fs::path path = dir / "big.zip";
  // With the second entry's 0x20000000 bytes the data adds up to 0x110000000, past the 32-bit
  // limit, although neither entry reaches 4 GiB alone and so both fit a plain local header.
  const std::size_t chunk = 0xF0000000;  // just under 4 GiB, stored
  // Reading untouched anonymous pages yields zeros without filling memory, so almost 4 GiB can be
  // passed as one view.
  void* zeros = ::mmap(nullptr, chunk, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  auto w = qv::archive::ZipWriter::create(path);
  ASSERT_TRUE(w);
  qv::archive::ZipEntryOptions stored;
  stored.method = qv::archive::ZipMethod::Stored;
  ASSERT_TRUE(w->add_bytes("zeros-1", std::string_view(static_cast<const char*>(zeros), chunk), stored));
  ASSERT_TRUE(w->add_bytes("zeros-2", std::string_view(static_cast<const char*>(zeros), 0x20000000), stored));
  ::munmap(zeros, chunk);
  ASSERT_TRUE(w->add_bytes("far.txt", "past four gibibytes"));
  ASSERT_TRUE(w->finish());

  auto zip = open_zip(path);
  ASSERT_TRUE(zip) << zip.error();
  EXPECT_GT(zip->find("far.txt")->local_header_offset, 0xFFFFFFFFull);
  EXPECT_EQ(extract(*zip, "far.txt"), "past four gibibytes");
  auto other = run_command("unzip -p " + quoted(path) + " far.txt");
  EXPECT_EQ(other.output, "past four gibibytes");
  // Gives back more than 4 GB of disk as soon as the checks are done.
  fs::remove(path);
}
