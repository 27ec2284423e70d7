// Reading a book's entries through the host's zip reader: only files the
// asset scope serves, names and sizes, text and base64 as the page gets
// them, and the caps that stop a hostile archive while it inflates.

#include "platform/archive_facility.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/json.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::Json;
using qv::platform::ArchiveCaps;
using qv::platform::AssetScope;
using qv::platform::EntryEncoding;
using qv::platform::list_archive;
using qv::platform::read_archive_entries;
using qv::testing::quoted;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

const std::string kMakeZip = std::string("python3 ") + QV_SOURCE_DIR + "/tests/archive/make_zip.py";

// ASSERT_EQ returns from the enclosing function, which a constructor does not allow, so Book runs
// its command through this helper. A failure is recorded but the caller carries on.
void shell(const std::string& command) { ASSERT_EQ(run_command(command).status, 0) << command; }

// The order of members matters: `zip` is built from `dir`, so `dir` must be declared before it.
struct Book {
  TempFolder dir;
  AssetScope scope;
  fs::path zip = dir / "book.epub";
  Book() {
    write_text(dir / "src/mimetype", "application/epub+zip");
    write_text(dir / "src/OEBPS/ch1.xhtml", "\xEF\xBB\xBF<p>caf\xC3\xA9 \xFF end</p>");
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    write_text(dir / "src/OEBPS/img.bin", std::string("\x89PNG\0\x01\x02", 7));
    // Running zip from inside src makes the entry names relative to it, such as OEBPS/ch1.xhtml.
    shell("cd " + quoted(dir / "src") + " && zip -q -X -r " + quoted(zip) + " mimetype OEBPS");
    scope.allow(dir.path());
  }
};

Json read_json(const Book& b, const std::vector<std::string>& names, EntryEncoding as, const ArchiveCaps& caps = {}) {
  auto json = read_archive_entries(b.zip.string(), names, as, b.scope, caps);
  EXPECT_TRUE(json) << (json ? "" : json.error());
  // A failed read gives a null Json, so the caller's comparison fails instead of reading a missing
  // value.
  return json ? Json::parse(*json) : Json();
}

TEST(ArchiveFacility, ListsTheFilesWithTheirSizes) {
  Book b;
  auto entries = list_archive(b.zip.string(), b.scope);
  ASSERT_TRUE(entries) << entries.error();
  std::map<std::string, std::uint64_t> sizes;
  for (const auto& e : *entries) sizes[e.name] = e.size;
  // The sizes are unpacked bytes. For ch1.xhtml the 21 include three for the byte order mark, two
  // for the accented letter and one for the stray FF. Exact equality also shows that the OEBPS
  // folder is not listed as an entry.
  EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{
                       {"mimetype", 20}, {"OEBPS/ch1.xhtml", 21}, {"OEBPS/img.bin", 7}}));
}

TEST(ArchiveFacility, ReadsTextAsUtf8AndBytesAsBase64LeavingUnknownNamesOut) {
  Book b;
  const Json text = read_json(b, {"OEBPS/ch1.xhtml", "OEBPS/none.xhtml"}, EntryEncoding::Text);
  // As text, the entry loses its byte order mark and FF becomes U+FFFD. The unknown name leaves no
  // key and causes no error.
  EXPECT_EQ(text, (Json{{"OEBPS/ch1.xhtml", "<p>caf\xC3\xA9 \xEF\xBF\xBD end</p>"}}));
  const Json bytes = read_json(b, {"OEBPS/img.bin"}, EntryEncoding::Base64);
  EXPECT_EQ(bytes, (Json{{"OEBPS/img.bin", "iVBORwABAg=="}}));
}

TEST(ArchiveFacility, OpensOnlyZipFilesTheAssetScopeServes) {
  Book b;
  // A new scope allows nothing, so the same archive that opens through b.scope is refused here.
  AssetScope elsewhere;
  auto refused = list_archive(b.zip.string(), elsewhere);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "outside the asset scope: " + b.zip.string());
  write_text(b.dir / "not.epub", "plain text, no archive at all");
  auto not_zip = list_archive((b.dir / "not.epub").string(), b.scope);
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error(), "not a zip archive (no end of central directory record)");
  EXPECT_FALSE(list_archive("relative.epub", b.scope));
}

TEST(ArchiveFacility, StopsEntriesBeyondTheCapsWhileTheyInflate) {
  TempFolder dir;
  AssetScope scope;
  scope.allow(dir.path());
  // 40 MiB of zeros packs into some 40 KiB: beyond the member cap and the ratio.
  shell("head -c 41943040 /dev/zero > " + quoted(dir / "zeros") + " && head -c 3145728 /dev/urandom > " +
        quoted(dir / "noise") + " && head -c 2097152 /dev/zero > " + quoted(dir / "small_zeros"));
  // The three entries trip different limits: zeros is 40 MiB, small_zeros is 2 MiB that packs to a
  // tiny fraction, and noise is 3 MiB of random bytes that hardly shrink.
  shell("cd " + quoted(dir.path()) + " && zip -q bomb.zip zeros noise small_zeros");
  const std::string zip = (dir / "bomb.zip").string();
  const auto failure = [&](const std::vector<std::string>& names, const ArchiveCaps& caps = {}) {
    auto r = read_archive_entries(zip, names, EntryEncoding::Base64, scope, caps);
    return r ? std::string("read") : r.error();
  };
  EXPECT_EQ(failure({"zeros"}), "zip entry zeros unpacks to more than 32 MiB");
  // At 2 MiB this entry is well under the 32 MiB limit, so only the ratio can stop it.
  EXPECT_EQ(failure({"small_zeros"}), "zip entry small_zeros unpacks to more than 100 times its packed size");
  EXPECT_EQ(failure({"noise"}), "read");
  ArchiveCaps tight;
  tight.total = 4ull << 20;
  // The ratio is raised so that small_zeros gets past that check. Each entry alone fits into 4
  // MiB, but 3 and 2 MiB together do not.
  tight.ratio = 100000;
  EXPECT_EQ(failure({"noise", "small_zeros"}, tight), "the entries asked for unpack to more than 4 MiB");

  // An entry that declares 100 bytes but inflates to 2 MiB is stopped as it inflates.
  shell(kMakeZip + " " + quoted(dir / "liar.zip") + " liar=" + quoted(dir / "small_zeros") + ":size=-2097052");
  // The size option shifts the declared size: 2097152 - 2097052 leaves 100.
  auto liar = read_archive_entries((dir / "liar.zip").string(), {"liar"}, EntryEncoding::Base64, scope);
  ASSERT_FALSE(liar);
  // Only the entry's name is required in the message, so the test does not fix which limit ends
  // the read.
  EXPECT_NE(liar.error().find("zip entry liar"), std::string::npos) << liar.error();
}

}  // namespace
