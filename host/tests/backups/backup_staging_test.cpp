// Taking "collection.db" out of backup archives made by Info-ZIP and by our
// own finalize_backup, and refusing archives that do not hold it whole.

#include "backups/backup_staging.h"

#include <gtest/gtest.h>

#include "backups/backup_snapshots.h"
#include "backups/small_drive.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// Bytes that compress well and some that do not, past several 64 KiB chunks.
std::string sample_bytes() {
  std::string s;
  for (int i = 0; i < 300000; ++i) s.push_back(static_cast<char>((i * 2654435761u) >> (i % 7 == 0 ? 3 : 24)));
  return s;
}

// An Info-ZIP archive of `entries` (names relative to a work folder), with `flags`.
fs::path info_zip(const TempFolder& tmp, const std::string& zip_name, const std::string& flags,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::path work = tmp / ("work-" + zip_name);
  std::string names;
  for (const auto& [name, bytes] : entries) {
    write_text(work / name, bytes);
    names += " " + qv::testing::quoted(name);
  }
  fs::path zip = tmp / zip_name;
  // The comment on stdin is only read with -z.
  auto run = run_command("cd " + quoted(work) + " && echo 'an archive comment' | zip -q " + flags + " " +
                         quoted(zip) + names);
  EXPECT_EQ(run.status, 0);
  return zip;
}

}  // namespace

TEST(StageBackupCollection, ExtractsTheEntryFromDeflatedAndStoredArchives) {
  TempFolder tmp;
  const std::string bytes = sample_bytes();
  for (const char* flags : {"-6", "-0", "-9 -z"}) {  // deflated, stored, with a comment
    fs::path zip = info_zip(tmp, "b.zip", flags, {{"readme.txt", "first"}, {"collection.db", bytes}});
    ASSERT_TRUE(qv::stage_backup_collection(zip, tmp / "out.db")) << flags;
    EXPECT_TRUE(read_text(tmp / "out.db") == bytes) << flags;
    fs::remove(zip);
  }

  // Our own archives, as finalize_backup writes them.
  fs::create_directories(tmp / "backups");
  write_text(tmp / "backups/7.dbtmp", bytes);
  ASSERT_TRUE(qv::finalize_backup(tmp.path(), (tmp / "backups/7.dbtmp").string()));
  ASSERT_TRUE(qv::stage_backup_collection(tmp / "backups/7.zip", tmp / "ours.db"));
  EXPECT_TRUE(read_text(tmp / "ours.db") == bytes);
}

TEST(StageBackupCollection, RefusesWhatIsNotAWholeEntry) {
  TempFolder tmp;
  EXPECT_EQ(qv::stage_backup_collection(tmp / "none.zip", tmp / "out.db").error(),
            "open backup: No such file or directory (os error 2)");

  fs::path other = info_zip(tmp, "other.zip", "", {{"notes.db", "x"}});
  EXPECT_EQ(qv::stage_backup_collection(other, tmp / "out.db").error(), "backup zip is missing collection.db");

  write_text(tmp / "text.zip", "not a zip archive at all, only words");
  auto text = qv::stage_backup_collection(tmp / "text.zip", tmp / "out.db");
  EXPECT_EQ(text.error().rfind("read backup: ", 0), 0u) << text.error();

  // One flipped byte inside the compressed data: inflate or the CRC-32 check
  // must notice; a stored entry is caught by the CRC-32 alone.
  const std::string bytes = sample_bytes();
  for (const char* flags : {"-6", "-0"}) {
    fs::path zip = info_zip(tmp, std::string("bad") + flags + ".zip", flags, {{"collection.db", bytes}});
    std::string raw = read_text(zip);
    raw[raw.size() / 2] ^= 0x20;
    write_text(zip, raw);
    auto r = qv::stage_backup_collection(zip, tmp / "out.db");
    ASSERT_FALSE(r) << flags;
    EXPECT_EQ(r.error().rfind("decompress: ", 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(tmp / "out.db")) << "a failed staging leaves no file";
  }

  // A bomb is held to the caps on what it produces, like any outside archive.
  fs::path bomb = info_zip(tmp, "bomb.zip", "-9", {{"collection.db", std::string(20 << 20, '\0')}});
  auto refused = qv::stage_backup_collection(bomb, tmp / "out.db");
  EXPECT_EQ(refused.error(), "decompress: zip entry: collection.db: unpacks to more than 1000 times its packed size");
  EXPECT_FALSE(fs::exists(tmp / "out.db"));
}

// A restore is a recovery: it stages onto a nearly full disk as long as the
// collection fits, and refuses, leaving nothing, one that does not.
TEST(StageBackupCollection, CountsFreeSpaceOnTheBytesItWrites) {
  qv::testing::SmallDrive drive(4 << 20);
  if (!drive.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  TempFolder tmp;
  const std::string bytes = sample_bytes();  // about 300 KB
  fs::path fits = info_zip(tmp, "fits.zip", "-6", {{"collection.db", bytes}});
  ASSERT_TRUE(qv::stage_backup_collection(fits, drive.path() / "out.db"));
  EXPECT_TRUE(read_text(drive.path() / "out.db") == bytes);
  fs::remove(drive.path() / "out.db");

  std::string big;
  while (big.size() < (6u << 20)) big += bytes;
  fs::path too_big = info_zip(tmp, "big.zip", "-6", {{"collection.db", big}});
  auto refused = qv::stage_backup_collection(too_big, drive.path() / "out.db");
  EXPECT_EQ(refused.error(),
            "decompress: zip entry: collection.db: unpacking would leave less than 0 bytes free on the disk");
  EXPECT_FALSE(fs::exists(drive.path() / "out.db"));
}
