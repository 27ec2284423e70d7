// Anki packages through the real host: packages of our own writer and of
// zip and 7z staged and compared with what `7z x` unpacks, media placed
// once and never over another file, a hostile table of packages refused
// with nothing written outside the staging folder and no staging left, the
// caps on what a package may unpack to, and the staged database as the SQL
// facility serves it.

#include "capture/apkg_staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "backups/small_drive.h"
#include "backups/stdio_host.h"
#include "capture/apkg_media_map.h"
#include "capture/apkg_writer.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qv::testing::MemberMethod;
using qv::testing::PackageMember;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::tree_in;
using qv::testing::write_text;

// Takes name=file:option arguments. The tests use it for entries such as one with a wrong CRC, an
// encrypted one or a link.
const std::string kMakeZip = std::string("python3 ") + QV_SOURCE_DIR + "/tests/archive/make_zip.py";

std::string collection_db() {
  auto sql = qv::testing::legacy_collection_sql("{}", "{}");
  // The literal is split after \x1f because a hex escape takes in every hex digit that follows:
  // written in one piece, the b and a of back would become part of the escape.
  sql.push_back("INSERT INTO notes VALUES (1, 1, 'front\x1f" "back', '')");
  return qv::testing::sqlite_bytes(sql);
}

// A modern package: the database as collection.anki21b, a zstd protobuf
// map, member "0" zstd-compressed and "1" plain.
std::vector<PackageMember> modern_members(MemberMethod method = MemberMethod::Deflate) {
  const std::string db = collection_db();
  // The map gives names by position: pic.png belongs to member "0" and sub/clip.mp3 to member "1".
  // The order of the names must therefore follow the numbers of the members below.
  return {{"collection.anki21b", qv::testing::zstd_compress(db), method},
          {"media", qv::testing::modern_media_map({"pic.png", "sub/clip.mp3"}), method},
          {"0", qv::testing::zstd_compress("PNG picture bytes"), method},
          {"1", "ID3 audio bytes", method}};
}

// A legacy package holds its database uncompressed as collection.anki2, and its JSON map names the
// member for each file, here "0" for a.jpg.
std::vector<PackageMember> legacy_members() {
  return {{"collection.anki2", collection_db()},
          {"media", qv::testing::legacy_media_map({{"0", "a.jpg"}})},
          {"0", "JPEG bytes"}};
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A missing folder counts as empty; the iterator below would throw on it.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_text(e.path());
  return out;
}

// The package's members as 7-Zip unpacks them.
std::map<std::string, std::string> seven_zip_unpacked(const fs::path& package, const fs::path& scratch) {
  // The scratch folder must be new for each package, as files already there would be listed with
  // the unpacked ones. The echoed exit status is the only output left, since 7z's own goes to
  // /dev/null.
  const auto run = run_command("7z x -y -o" + quoted(scratch) + " " + quoted(package) + " >/dev/null 2>&1; echo $?");
  EXPECT_EQ(run.output, "0\n") << package;
  return files_of(scratch);
}

// Every test gets its own harness and data home. host comes after home because it is started with
// that path, and it is destroyed first, so the process is gone before the folders are removed.
class ApkgStaging : public ::testing::Test {
 protected:
  TempFolder home, work;
  StdioHost host{home.path()};
  fs::path staging() const { return host.app_data() / "apkg-staging"; }
  fs::path media() const { return host.app_data() / "media"; }

  testing::HostAnswer stage(const fs::path& package) { return host.call("stage_apkg", {{"srcPath", package.string()}}); }
};

// Our writer's members (deflate, XZ, Zstandard) and the fixtures of zip and
// 7z (Deflate64, BZip2, LZMA) unpack exactly as 7z x unpacks them.
TEST_F(ApkgStaging, StagesEveryMemberAsSevenZipUnpacksIt) {
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
  };
  const fs::path tree = work.path() / "tree";
  // The members the writer cases pack directly are laid out as files here, so that zip and 7z pack
  // the same database, map and media.
  for (const auto& m : modern_members()) write_text(tree / m.name, m.data);
  // Only the packages made from this tree hold this file of 200,004 bytes. Its place in a
  // subfolder and the different last bytes show a lost folder or a cut-off end.
  write_text(tree / "notes/readme.txt", std::string(200000, 'x') + "tail");
  const std::vector<Case> cases = {
      {"writer deflate", [](const fs::path& p) { qv::testing::write_zip(p, modern_members(MemberMethod::Deflate)); }},
      {"writer xz", [](const fs::path& p) { qv::testing::write_zip(p, modern_members(MemberMethod::Xz)); }},
      {"writer zstd", [](const fs::path& p) { qv::testing::write_zip(p, modern_members(MemberMethod::Zstd)); }},
      {"zip", [&](const fs::path& p) { run_command("cd " + quoted(tree) + " && zip -qr " + quoted(p) + " ."); }},
      {"7z Deflate64",
       [&](const fs::path& p) { run_command("cd " + quoted(tree) + " && 7z a -tzip -mm=Deflate64 " + quoted(p) + " . >/dev/null"); }},
      {"7z BZip2",
       [&](const fs::path& p) { run_command("cd " + quoted(tree) + " && 7z a -tzip -mm=BZip2 " + quoted(p) + " . >/dev/null"); }},
      {"7z LZMA",
       [&](const fs::path& p) { run_command("cd " + quoted(tree) + " && 7z a -tzip -mm=LZMA " + quoted(p) + " . >/dev/null"); }},
  };
  // Numbers the package and its scratch folder, p1.apkg with x1 and so on, so no case sees the
  // files of another.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path package = work.path() / ("p" + std::to_string(++n) + ".apkg");
    c.make(package);
    ASSERT_TRUE(fs::exists(package));
    auto answer = stage(package);
    ASSERT_TRUE(answer.ok) << answer.error;
    // The answer names collection.anki21 although the package holds collection.anki21b: staging
    // decompresses the database and reports the result. The count of 2 is that of the media map;
    // database, map and readme are not in it.
    EXPECT_EQ(answer.value.dump(), R"({"db_rel_path":"apkg-staging/collection.anki21","media_count":2})");
    auto expected = seven_zip_unpacked(package, work.path() / ("x" + std::to_string(n)));
    auto staged = files_of(staging());
    // The decompressed database is the one file 7z does not make.
    EXPECT_EQ(staged["collection.anki21"], collection_db());
    // With the extra file gone, the rest must match exactly, so the compressed collection.anki21b
    // and the media map have to stay in the staging folder as they were packed.
    staged.erase("collection.anki21");
    EXPECT_EQ(staged, expected);
  }
}

TEST_F(ApkgStaging, PlacesMediaOnceAndNeverOverAnotherFolder) {
  const fs::path modern = work.path() / "modern.apkg";
  qv::testing::write_zip(modern, modern_members());
  ASSERT_TRUE(stage(modern).ok);
  auto placed = host.call("commit_apkg_media", {{"destSubdir", "anki/100"}});
  ASSERT_TRUE(placed.ok) << placed.error;
  // The answer is the number of files placed: one for pic.png and one for sub/clip.mp3, whose
  // subfolder is kept below the destination.
  EXPECT_EQ(placed.value, 2);
  // The zstd member is stored decompressed, the plain one moved as it is.
  EXPECT_EQ(read_text(media() / "anki/100/pic.png"), "PNG picture bytes");
  EXPECT_EQ(read_text(media() / "anki/100/sub/clip.mp3"), "ID3 audio bytes");
  // The same folder again is refused; another one gets nothing: the files left the staging.
  EXPECT_EQ(host.call("commit_apkg_media", {{"destSubdir", "anki/100"}}).error,
            "refusing existing media destination: anki/100");
  // The map still lists both files, but their members were used up by the first commit, so they
  // are skipped and the count is 0 without an error.
  EXPECT_EQ(host.call("commit_apkg_media", {{"destSubdir", "anki/100-2"}}).value, 0);
  EXPECT_EQ(read_text(media() / "anki/100/pic.png"), "PNG picture bytes");

  const fs::path legacy = work.path() / "legacy.apkg";
  qv::testing::write_zip(legacy, legacy_members());
  auto answer = stage(legacy);
  ASSERT_TRUE(answer.ok) << answer.error;
  // A legacy database needs no decompression, so the path names the packed member itself.
  EXPECT_EQ(answer.value.dump(), R"({"db_rel_path":"apkg-staging/collection.anki2","media_count":1})");
  EXPECT_EQ(host.call("commit_apkg_media", {{"destSubdir", "anki/101"}}).value, 1);
  EXPECT_EQ(read_text(media() / "anki/101/a.jpg"), "JPEG bytes");

  // A failed import takes its folder away; nothing outside anki/ may be named.
  ASSERT_TRUE(host.call("discard_apkg_staging", {{"mediaSubdir", "anki/101"}}).ok);
  EXPECT_FALSE(fs::exists(media() / "anki/101"));
  EXPECT_FALSE(fs::exists(staging()));
  // The name anki alone is refused as well, since removing it would take the media of every
  // import. anki/../articles begins with the right folder and is refused for climbing out of it.
  for (const char* bad : {"articles", "anki", "anki/../articles", "../x"})
    EXPECT_EQ(host.call("discard_apkg_staging", {{"mediaSubdir", bad}}).error,
              std::string("refusing unsafe media destination: ") + bad);
  // The discard of anki/101 and the four refusals must leave the earlier import alone.
  EXPECT_TRUE(fs::exists(media() / "anki/100/pic.png"));
}

// Map entries that name no file, climb out or miss their member are skipped.
TEST_F(ApkgStaging, SkipsMediaEntriesItCannotPlaceSafely) {
  const fs::path package = work.path() / "p.apkg";
  // In order: an empty name, a name that climbs, an absolute name, a member that is not in the
  // package, a key that is a path instead of a member number, and one good entry. Members 0 to 2
  // do exist, so those entries are skipped for their names alone.
  qv::testing::write_zip(package, {{"collection.anki2", collection_db()},
                                   {"media", qv::testing::legacy_media_map({{"0", ""},
                                                                             {"1", "../../escape.txt"},
                                                                             {"2", "/etc/abs.txt"},
                                                                             {"9", "missing.png"},
                                                                             {"../collection.anki2", "db.bin"},
                                                                             {"3", "ok.txt"}})},
                                   {"0", "a"}, {"1", "b"}, {"2", "c"}, {"3", "d"}});
  ASSERT_TRUE(stage(package).ok);
  // Bad entries lower the count but do not fail the commit: one of six is placed.
  EXPECT_EQ(host.call("commit_apkg_media", {{"destSubdir", "anki/7"}}).value, 1);
  // The whole tree is compared because ../../escape.txt, taken from anki/7, would land directly in
  // media, where this list would show it.
  EXPECT_EQ(tree_in(media()), (std::vector<std::string>{"anki", "anki/7", "anki/7/ok.txt"}));
  EXPECT_FALSE(fs::exists(host.app_data() / "escape.txt"));
  EXPECT_EQ(host.call("commit_apkg_media", {{"destSubdir", "../x"}}).error, "refusing unsafe media destination: ../x");
}

// Every hostile package is refused with its text, writes nothing outside the
// staging folder and leaves no staging behind.
TEST_F(ApkgStaging, RefusesHostilePackages) {
  const fs::path d = work.path();
  const std::string db = collection_db();
  write_text(d / "db.bin", db);
  write_text(d / "text.txt", "some text");
  write_text(d / "junk.txt", "this is no database at all, just text");
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
    std::string error;  // the whole text, or its start when it ends with "…"
  };
  using MM = MemberMethod;
  // The NUL case gives explicit lengths because a plain C string would end at the NUL: 3 for the
  // name, and 30 for the error, which is 27 characters of text plus those 3.
  const std::vector<Case> cases = {
      {"climbs out", [&](const fs::path& p) { qv::testing::write_zip(p, {{"collection.anki2", db}, {"../evil.txt", "x"}}); },
       "refusing unsafe zip entry: ../evil.txt"},
      {"climbs out by backslash",
       [&](const fs::path& p) { qv::testing::write_zip(p, {{"collection.anki2", db}, {"..\\evil.txt", "x"}}); },
       "refusing unsafe zip entry: ..\\evil.txt"},
      {"absolute", [&](const fs::path& p) { qv::testing::write_zip(p, {{"/etc/x", "x"}}); },
       "refusing unsafe zip entry: /etc/x"},
      {"NUL in a name",
       [&](const fs::path& p) { qv::testing::write_zip(p, {{std::string("a\0b", 3), "x"}}); },
       std::string("refusing unsafe zip entry: a\0b", 30)},
      {"only foo.txt", [&](const fs::path& p) { qv::testing::write_zip(p, {{"foo.txt", "x"}}); },
       "Not an Anki deck export — no collection database found inside the file."},
      {"junk collection.anki2", [&](const fs::path& p) { qv::testing::write_zip(p, {{"collection.anki2", "junk"}}); },
       "the Anki database inside this .apkg is not valid SQLite"},
      {"junk collection.anki21b",
       [&](const fs::path& p) { qv::testing::write_zip(p, {{"collection.anki21b", "not zstd at all"}}); },
       "could not read this .apkg's compressed database: zstd read: corrupt zstd data: …"},
      {"not a zip", [&](const fs::path& p) { write_text(p, "plain text, not a zip"); },
       "read apkg: not a zip archive (no end of central directory record)"},
      {"truncated",
       [&](const fs::path& p) {
         qv::testing::write_zip(p, {{"collection.anki2", db}});
         // The end of central directory record sits at the end of an archive, so half the file has
         // none and is refused with the same text as a file that was never a zip.
         fs::resize_file(p, fs::file_size(p) / 2);
       },
       "read apkg: not a zip archive (no end of central directory record)"},
      {"flipped CRC",
       [&](const fs::path& p) { run_command(kMakeZip + " " + quoted(p) + " collection.anki2=" + quoted(d / "db.bin") + ":crc=bad"); },
       "write entry: zip entry collection.anki2 fails its CRC-32 check"},
      {"encrypted",
       [&](const fs::path& p) { run_command(kMakeZip + " " + quoted(p) + " a.txt=" + quoted(d / "text.txt") + ":encrypted"); },
       "write entry: zip entry a.txt is encrypted (method 8 (deflate)), which is not supported"},
      {"unknown method",
       [&](const fs::path& p) { run_command(kMakeZip + " " + quoted(p) + " a.txt=" + quoted(d / "text.txt") + ":method=98"); },
       "write entry: zip entry a.txt uses compression method 98 (PPMd), which is not supported"},
      {"1 GiB of zeros deflated",
       [&](const fs::path& p) {
         auto zip = archive::ZipWriter::create(p);
         ASSERT_TRUE(zip.ok());
         // Deflate packs a run of zeros at up to about 1032 to 1, which is only just past the
         // limit of 1000. A weaker level or less uniform data could stay below it, and the case
         // would no longer be refused for its ratio.
         ASSERT_TRUE(zip->begin_entry("zeros.bin", {.level = 9}).ok());
         const std::string chunk(1 << 20, '\0');
         // 1024 chunks of 1 MiB make the 1 GiB without holding it in memory.
         for (int i = 0; i < 1024; ++i) ASSERT_TRUE(zip->write(chunk).ok());
         ASSERT_TRUE(zip->finish().ok());
       },
       "zip entry: zeros.bin: unpacks to more than 1000 times its packed size"},
      {"overlapping entries",
       [&](const fs::path& p) {
         // Two central records point at the same local header and data.
         qv::testing::write_zip(p, {{"collection.anki2", db}});
         auto bytes = read_text(p);
         const auto cd = bytes.find("PK\x01\x02");
         const auto eocd = bytes.find("PK\x05\x06");
         std::string record = bytes.substr(cd, eocd - cd);
         // The second copy goes between the directory and the end record. The directory still
         // begins at the same place, so its offset in the end record stays right and only counts
         // and size need changing.
         std::string twice = bytes.substr(0, eocd) + record + bytes.substr(eocd);
         const auto at = twice.find("PK\x05\x06");
         // Bytes 8 and 10 of the end record start its two entry counts, for this disk and in
         // total. Each is 16 bits, low byte first, and the high bytes are already zero for a
         // single entry.
         twice[at + 8] = twice[at + 10] = 2;
         const auto size = static_cast<std::uint32_t>(record.size() * 2);
         // Stores the directory size at byte 12 as four bytes, low byte first. A 62-byte record,
         // for example, gives 124, written as 7C 00 00 00.
         for (int i = 0; i < 4; ++i) twice[at + 12 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
         write_text(p, twice);
       },
       "read apkg: corrupt zip archive: entries overlap (collection.anki2 and collection.anki2)"},
      {"oversized anki21b",
       [&](const fs::path& p) {
         // Stored, the member is no larger unpacked than packed as far as the zip goes, so the
         // limit can only be reached when the 256 MiB of zeros come out of the Zstandard data. The
         // error accordingly starts with read apkg and not with zip entry.
         qv::testing::write_zip(p, {{"collection.anki21b", qv::testing::zstd_compress(std::string(256 << 20, '\0')),
                                     MM::Stored}});
       },
       "read apkg: collection.anki21b: unpacks to more than 1000 times its packed size"},
  };
  // Taken once before the first case: every refusal has to bring the data folder back to this same
  // list, with no staging and no new file.
  const auto before = tree_in(host.app_data());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path package = d / ("hostile" + std::to_string(++n) + ".apkg");
    c.make(package);
    auto answer = stage(package);
    ASSERT_FALSE(answer.ok);
    // The mark … takes three bytes in UTF-8, hence the 3. Such a case compares only the text
    // before it, which leaves the decoder's own wording open.
    if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "…") == 0)
      EXPECT_EQ(answer.error.substr(0, c.error.size() - 3), c.error.substr(0, c.error.size() - 3));
    else
      EXPECT_EQ(answer.error, c.error);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(tree_in(host.app_data()), before);
    EXPECT_FALSE(fs::exists(work.path() / "evil.txt"));
  }
}

TEST_F(ApkgStaging, RefusesMoreMembersThanTheCap) {
  // 300,000 empty members, written through Python's zipfile (ZIP64 counts).
  const fs::path package = work.path() / "many.apkg";
  // The line breaks are real ones inside the quoted script, as Python accepts no for loop after a
  // semicolon.
  run_command("python3 -c \"import zipfile\nz=zipfile.ZipFile('" + package.string() +
              "','w')\nfor i in range(300000): z.writestr(str(i), b'')\nz.close()\"");
  auto answer = stage(package);
  // 300,000 is past the cap of 250,000. The read apkg prefix is the one given to packages refused
  // as a whole, where a bad member gives zip entry or write entry.
  EXPECT_EQ(answer.error, "read apkg: more than 250000 members");
  EXPECT_FALSE(fs::exists(staging()));
}

// A link entry is unpacked as a plain file holding its target: no link is made.
TEST_F(ApkgStaging, WritesLinkEntriesAsPlainFiles) {
  write_text(work.path() / "db.bin", collection_db());
  write_text(work.path() / "target.txt", "/etc/passwd");
  const fs::path package = work.path() / "link.apkg";
  run_command(kMakeZip + " " + quoted(package) + " collection.anki2=" + quoted(work.path() / "db.bin") +
              " link=" + quoted(work.path() / "target.txt") + ":symlink");
  ASSERT_TRUE(stage(package).ok);
  // symlink_status looks at the entry itself. Plain is_regular_file on the path would follow a
  // link to /etc/passwd and be true for that file too.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staging() / "link")));
  EXPECT_EQ(read_text(staging() / "link"), "/etc/passwd");
}

// A new stage wipes what a killed one left; the database is found in order.
TEST_F(ApkgStaging, WipesEarlierStagingAndPrefersTheModernDatabase) {
  write_text(staging() / "left-over/partial.bin", "from a killed stage");
  const fs::path package = work.path() / "both.apkg";
  auto members = modern_members();
  // The stub is no database, so the stage can only succeed if collection.anki21b is taken first,
  // even though the package also has the older name.
  members.push_back({"collection.anki2", "an old-format stub"});
  qv::testing::write_zip(package, members);
  auto answer = stage(package);
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value["db_rel_path"], "apkg-staging/collection.anki21");
  EXPECT_FALSE(fs::exists(staging() / "left-over"));
  ASSERT_TRUE(host.call("discard_apkg_staging").ok);
  EXPECT_FALSE(fs::exists(staging()));
  // Discarding when there is no staging folder is a success, so a caller may repeat it.
  EXPECT_TRUE(host.call("discard_apkg_staging").ok);
}

// The caps count produced bytes, whatever sizes the archive declares.
TEST(ApkgCaps, HoldEachMemberTheTotalAndTheDiskToTheirLimits) {
  TempFolder app, work;
  const std::string big(300'000, 'r');  // poorly packed: no ratio trouble
  const fs::path package = work.path() / "p.apkg";
  // Every member is stored, so its packed and unpacked sizes are equal and the ratio limit plays
  // no part in the refusals.
  qv::testing::write_zip(package, {{"collection.anki2", collection_db(), MemberMethod::Stored},
                                   {"a.bin", big, MemberMethod::Stored},
                                   {"b.bin", big, MemberMethod::Stored}});
  struct Case {
    archive::UnpackCaps caps;
    std::uint64_t free;  // 0: the real disk
    std::string error;
  };
  archive::UnpackCaps member_cap;
  // The database fits in 200,000 bytes and a.bin, with 300,000, does not, so the first big member
  // is the one named.
  member_cap.member = 200'000;
  archive::UnpackCaps total_cap;
  // The database is below 200,000 bytes, as the member cap lets it through. With a.bin the sum
  // stays under 500,000, and b.bin takes it past 600,000, so b.bin is named although no single
  // member is too big.
  total_cap.total = 500'000;
  for (const auto& c : std::vector<Case>{
           {member_cap, 0, "zip entry: a.bin: unpacks to more than 200000 bytes (the cap for one member)"},
           {total_cap, 0, "zip entry: b.bin: the archive unpacks to more than 500000 bytes in all"},
       }) {
    // Calls the staging function directly, since the request to the host carries only a path and
    // no caps.
    auto staged = capture::stage_apkg(app.path(), package.string(), c.caps);
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error(), c.error);
    EXPECT_FALSE(fs::exists(app.path() / "apkg-staging"));
  }
  // The same package passes with the default caps, so the refusals above came from the caps and
  // not from the package.
  EXPECT_TRUE(capture::stage_apkg(app.path(), package.string()).ok());

  // The default reserve is 1 GiB, so a disk with 1 GiB and 400,000 bytes free leaves exactly
  // 400,000 to write.
  archive::UnpackBudget tight({}, (1ull << 30) + 400'000);
  std::uint64_t seen = 0;
  auto sink = tight.metered("zip entry: x", 1ull << 40, [&](const char*, std::size_t n) -> Status {
    seen += n;
    return {};
  });
  const std::string chunk(100'000, 'z');
  // Four chunks of 100,000 use up the allowance to the last byte, which is still allowed; a single
  // byte more is refused.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(sink(chunk.data(), chunk.size()).ok());
  EXPECT_EQ(sink(chunk.data(), 1).error(), "zip entry: x: unpacking would leave less than 1 GiB free on the disk");
  // The refused byte never reached the inner sink: the budget is checked before the data is passed
  // on.
  EXPECT_EQ(seen, 400'000u);
}

TEST(ApkgCaps, AFullDiskFailsTheStepAndLeavesNoStaging) {
  qv::testing::SmallDrive drive(4 << 20);
  if (!drive.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  TempFolder work;
  archive::UnpackCaps caps;
  // With the default reserve of 1 GiB a drive of 4 MiB would refuse the first byte, and neither
  // limit below could be told apart.
  caps.disk_reserve = 0;
  // More than the drive holds is refused before the disk fills.
  const fs::path big = work.path() / "big.apkg";
  // The second member alone holds 6 MiB against a drive of 4 MiB, so the budget stops it and the
  // text is the budget's own, not the system's.
  qv::testing::write_zip(big, {{"collection.anki2", collection_db()}, {"0", std::string(6 << 20, 'n')}});
  auto staged = capture::stage_apkg(drive.path(), big.string(), caps);
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error(), "zip entry: 0: unpacking would leave less than 0 bytes free on the disk");
  EXPECT_FALSE(fs::exists(drive.path() / "apkg-staging"));
  // Small files take a whole block each: the disk fills before the bytes
  // produced reach its free space.
  std::vector<PackageMember> members{{"collection.anki2", collection_db()}};
  // The contents come to 2000 × 100 = 200,000 bytes, far below the 4 MiB the budget sees. With
  // blocks of 4096 bytes the files need 2000 × 4096 = 8,192,000 bytes, so a write fails first.
  for (int i = 0; i < 2000; ++i) members.push_back({std::to_string(i), std::string(100, 's')});
  const fs::path many = work.path() / "many.apkg";
  qv::testing::write_zip(many, members);
  staged = capture::stage_apkg(drive.path(), many.string(), caps);
  ASSERT_FALSE(staged.ok());
  // This is the system's own error, passed through the write step, and the cleanup has to work on
  // a drive that is still full.
  EXPECT_EQ(staged.error(), "write entry: No space left on device (os error 28)");
  EXPECT_FALSE(fs::exists(drive.path() / "apkg-staging"));
}

TEST(ApkgMediaMap, ReadsBothFormsAndRefusesInvalidOnes) {
  using capture::ApkgMediaMap;
  using capture::parse_apkg_media_map;
  // Wraps fields as one protobuf entry: the tag of field 1, the length, then the fields. The
  // length is written as a single byte, so the fields must stay under 128 bytes.
  auto raw_entry = [](std::string fields) {
    std::string msg = "\x0a";
    msg.push_back(static_cast<char>(fields.size()));
    return msg + fields;
  };
  // Fields of wire types 0, 1 and 5 are skipped around the name; an entry
  // without a name keeps its place; an unknown wire type ends that entry.
  std::string message = raw_entry(std::string("\x10\x96\x01", 3) + "\x19" + std::string(8, 'f') + "\x25" +
                                  std::string(4, 'g') + "\x0a\x05" + "a.png") +
                        raw_entry(std::string("\x10\x01", 2)) + raw_entry("\x0a\x03" "b\xff" "c") +
                        raw_entry("\x0a\x05" "c.png" "\x0b\x01");
  auto modern = parse_apkg_media_map(qv::testing::zstd_compress(message));
  ASSERT_TRUE(modern);
  // The byte that is not valid UTF-8 becomes U+FFFD, the nameless entry still takes number 1, and
  // c.png is kept because it was read before the unknown wire type.
  EXPECT_EQ(*modern, (ApkgMediaMap{{"0", "a.png"}, {"1", ""}, {"2", "b\uFFFDc"}, {"3", "c.png"}}));

  auto legacy = parse_apkg_media_map(R"({"0": "x.jpg", "1": "y z.mp3"})");
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->size(), 2u);
  // In order: empty input, a list, a number as a name, a name that is not UTF-8, two documents in
  // a row, and broken data behind the Zstandard magic bytes.
  for (const char* bad : {"", "[]", R"({"0": 5})", "{\"0\": \"\xff\"}", "{} {}", "\x28\xB5\x2F\xFD broken"})
    EXPECT_FALSE(parse_apkg_media_map(bad)) << bad;
}

TEST_F(ApkgStaging, ServesTheStagedDatabaseReadOnlyWithUnicase) {
  const fs::path package = work.path() / "p.apkg";
  auto sql = qv::testing::legacy_collection_sql("{}", "{}");
  sql.push_back("CREATE TABLE names (name TEXT COLLATE unicase)");
  // Two of the four names differ only in case, the accented letter included, which the query for
  // émile depends on.
  sql.push_back("INSERT INTO names VALUES ('Émile'), ('bob'), ('ÉMILE'), ('Alice')");
  auto unicase_db = [&] {
    // sqlite3 cannot declare an unknown collation; the column is renamed afterwards.
    std::vector<std::string> s = sql;
    // Index 4 must be the CREATE TABLE names statement pushed above, which holds only while
    // legacy_collection_sql returns four statements. Adding one there means changing this number.
    s[4] = "CREATE TABLE names (name TEXT COLLATE nocase)";
    s.push_back("PRAGMA writable_schema = ON");
    s.push_back("UPDATE sqlite_schema SET sql = replace(sql, 'nocase', 'unicase') WHERE name = 'names'");
    return qv::testing::sqlite_bytes(s);
  }();
  qv::testing::write_zip(package, {{"collection.anki2", unicase_db}});
  const std::string db = "sqlite:apkg-staging/collection.anki2";
  // Before any stage the load must fail and must not create the folder or an empty database in it.
  EXPECT_FALSE(host.call("sql_load", {{"db", db}}).ok);
  EXPECT_FALSE(fs::exists(staging()));
  ASSERT_TRUE(stage(package).ok);
  ASSERT_TRUE(host.call("sql_load", {{"db", db}}).ok);
  auto rows = host.call("sql_select", {{"db", db}, {"query", "SELECT count(*) AS n FROM names WHERE name = 'émile'"}});
  ASSERT_TRUE(rows.ok) << rows.error;
  // SQLite's built-in nocase folds ASCII letters only and would find no match for émile here; a
  // count of 2 needs a collation that folds É as well.
  EXPECT_EQ(rows.value[0]["n"], 2);
  // Changes are refused although the connection that serves the select is open.
  EXPECT_FALSE(host.call("sql_execute", {{"db", db}, {"query", "DELETE FROM names"}}).ok);
  // media is a real file in the staging folder, so it is refused for its name and not because it
  // is absent.
  EXPECT_EQ(host.call("sql_load", {{"db", "sqlite:apkg-staging/media"}}).error,
            "refusing unexpected db: apkg-staging/media");
  // A new stage closes the old connection before it wipes the folder.
  ASSERT_TRUE(stage(package).ok);
  ASSERT_TRUE(host.call("sql_load", {{"db", db}}).ok);
  // The second stage unpacked the database again, and the new connection sees all four rows.
  EXPECT_EQ(host.call("sql_select", {{"db", db}, {"query", "SELECT count(*) AS n FROM names"}}).value[0]["n"], 4);
}

}  // namespace
}  // namespace qv
