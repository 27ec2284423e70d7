// The backup commands through the real host harness, with archives checked by
// Info-ZIP and snapshots made by the sqlite3 tool.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "backups/sqlite_header.h"
#include "backups/stdio_host.h"
#include "media/command_line.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qv::testing::names_in;
using qv::testing::quoted;
using qv::testing::read_text;
using qv::testing::run_command;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// Returns the raw status from std::system, so callers should compare it only with 0, which means
// the command succeeded.
int shell(const std::string& command) { return std::system(command.c_str()); }

// A small real collection, snapshotted the way the page does it.
void vacuum_into(const fs::path& scratch, const TempFolder& tmp) {
  // The live database stays in the folder between calls. IF NOT EXISTS lets a second snapshot in
  // the same test add another 400 rows where a plain CREATE would fail.
  fs::path live = tmp / "live.db";
  // VACUUM INTO writes a single complete file that needs no WAL beside it, and it refuses a target
  // that already holds data, so the scratch path must be unused.
  std::string sql =
      "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS notes(id TEXT PRIMARY KEY, body TEXT);"
      "INSERT INTO notes SELECT hex(randomblob(16)), printf('%.*c', 300, 'x') FROM generate_series(1, 400);"
      "VACUUM INTO '" + scratch.string() + "';";
  ASSERT_EQ(shell("sqlite3 " + quoted(live) + " \"" + sql + "\" > /dev/null"), 0);
}

// Runs a host on a fresh home folder for each test. The member order matters: host is built from
// home.path(), so home must be declared first, and it then also outlives the host.
class BackupCommands : public ::testing::Test {
 protected:
  TempFolder home;
  StdioHost host{home.path()};

  // Only computes the path; the folder may not exist yet, and some tests depend on that.
  fs::path backups() const { return host.app_data() / "backups"; }

  // get_backup_path, then a snapshot at the path it names.
  fs::path snapshot(const std::optional<std::string>& label = std::nullopt) {
    ordered_json args = ordered_json::object();
    // With no label the key is left out altogether, which is different from sending null or an
    // empty string.
    if (label) args["label"] = *label;
    auto path = host.call("get_backup_path", args);
    // EXPECT is used because ASSERT cannot return from a function that yields a value.
    EXPECT_TRUE(path.ok) << path.error;
    fs::path scratch = path.value.get<std::string>();
    // sqlite3 does not create folders, so this works only because get_backup_path has already made
    // the backups folder.
    vacuum_into(scratch, home);
    return scratch;
  }
};

}  // namespace

TEST_F(BackupCommands, GetBackupPathNamesAFreshScratchInBackups) {
  auto before = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count();
  auto r = host.call("get_backup_path", {{"label", "Before Import 2"}});
  ASSERT_TRUE(r.ok) << r.error;
  fs::path p = r.value.get<std::string>();
  EXPECT_EQ(p.parent_path(), backups());
  std::string name = p.filename().string();
  // The label is reduced for use in a file name: `Before Import 2` loses its spaces and capitals.
  ASSERT_TRUE(name.ends_with("-beforeimport2.dbtmp")) << name;
  // The name starts with the Unix time in seconds, up to the first hyphen. It is checked against a
  // clock reading taken before the call, with 5 seconds allowed for a slow host.
  long long secs = std::stoll(name.substr(0, name.find('-')));
  EXPECT_GE(secs, before);
  EXPECT_LE(secs, before + 5);
  // The command only picks a name. Creating the file is left to the snapshot.
  EXPECT_FALSE(fs::exists(p));

  auto wrong = host.call("get_backup_path", {{"label", 5}});
  EXPECT_EQ(wrong.error, "invalid args `label` for command `get_backup_path`: invalid type: integer `5`, expected a string");
}

TEST_F(BackupCommands, FinalizeWritesAOneEntryZipThatInfoZipReads) {
  fs::path scratch = snapshot();
  // Read now, because a successful finalize removes the scratch and there would be nothing left to
  // compare with.
  const std::string original = read_text(scratch);
  ASSERT_TRUE(qv::has_sqlite_header(scratch));

  auto r = host.call("finalize_backup", {{"scratchPath", scratch.string()}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());

  fs::path zip = scratch;
  // The archive keeps the scratch's stem: `1700000000.dbtmp` becomes `1700000000.zip`.
  zip.replace_extension(".zip");
  EXPECT_EQ(names_in(backups()), std::vector<std::string>{zip.filename().string()})
      << "the scratch and the temporary archive are gone";

  EXPECT_EQ(shell("unzip -tq " + quoted(zip) + " > /dev/null"), 0);
  fs::path restored = home / "restored.db";
  ASSERT_EQ(shell("unzip -p " + quoted(zip) + " collection.db > " + quoted(restored)), 0);
  EXPECT_TRUE(read_text(restored) == original) << "entry bytes differ from the snapshot";

  std::string info = run_command("zipinfo -v " + quoted(zip)).output;
  EXPECT_NE(info.find("There is no zipfile comment."), std::string::npos) << info;
  EXPECT_NE(info.find("Actual end-cent-dir record offset"), std::string::npos);
  EXPECT_NE(info.find("collection.db"), std::string::npos);
  EXPECT_NE(info.find("compression method:                             deflated"), std::string::npos) << info;
  EXPECT_NE(info.find("compression sub-type (deflation):               normal"), std::string::npos);
  EXPECT_NE(info.find("file system or operating system of origin:      Unix"), std::string::npos);
  EXPECT_NE(info.find("Unix file attributes (100644 octal):            -rw-r--r--"), std::string::npos) << info;
  EXPECT_NE(info.find("length of extra field:                          0 bytes"), std::string::npos);
  EXPECT_NE(info.find("file security status:                           not encrypted"), std::string::npos);
  std::string listing = run_command("zipinfo -1 " + quoted(zip)).output;
  // zipinfo -1 prints bare names, one to a line, so equality with this one line also proves there
  // is no second entry.
  EXPECT_EQ(listing, "collection.db\n");

  // The entry's time is now, in UTC.
  std::string today = run_command("date -u +'%Y %b %d'").output;
  // The output of date ends in a newline, which would keep the search from matching.
  today.pop_back();
  EXPECT_NE(info.find(today), std::string::npos) << "expected a UTC date of " << today;

  auto listed = host.call("list_backups");
  ASSERT_TRUE(listed.ok) << listed.error;
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["name"], zip.filename().string());
  // Whole kilobytes, rounded down: an archive of 2,500 bytes is listed as 2.
  EXPECT_EQ(listed.value[0]["size_kb"], fs::file_size(zip) / 1024);
  // ordered_json keeps keys in the order they arrived, so this checks the order of the fields as
  // well as their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : listed.value[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "size_kb", "timestamp_secs", "label"}));
}

TEST_F(BackupCommands, FinalizeFailuresKeepTheScratch) {
  // Must run before the first snapshot, while there is no backups folder and the folder itself is
  // what fails.
  auto missing = host.call("finalize_backup", {{"scratchPath", (backups() / "1.dbtmp").string()}});
  EXPECT_EQ(missing.error, "backup dir: No such file or directory (os error 2)") << "no backups folder yet";

  // From here on the folder exists, so the next failure is about the missing snapshot file.
  fs::path scratch = snapshot("keep");
  auto absent = host.call("finalize_backup", {{"scratchPath", (backups() / "77.dbtmp").string()}});
  EXPECT_EQ(absent.error, "backup snapshot missing");

  // A scratch outside backups is refused before anything is read or written.
  fs::path outside = host.app_data() / "123.dbtmp";
  // A copy of a genuine snapshot, so its location is the only reason left to refuse it.
  fs::copy_file(scratch, outside);
  // The second path begins with the backups folder but climbs out through `..` to the same outside
  // file, so comparing the start of the text would not be enough.
  for (const std::string& path : {outside.string(), (backups() / ".." / "123.dbtmp").string()}) {
    for (const char* cmd : {"finalize_backup", "finalize_backup_uncompressed"}) {
      auto r = host.call(cmd, {{"scratchPath", path}});
      EXPECT_EQ(r.error, "backup scratch is outside the app backup directory") << cmd << " " << path;
    }
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(host.app_data() / "123.zip"));
  EXPECT_FALSE(fs::exists(host.app_data() / "123.db"));

  // The final rename fails (a folder holds the name): the temporary archive
  // is removed and the scratch stays for another try.
  fs::path zip = scratch;
  zip.replace_extension(".zip");
  // A file cannot be renamed over a folder, so the archive gets written in full and only the last
  // step fails.
  fs::create_directories(zip / "blocker");
  auto blocked = host.call("finalize_backup", {{"scratchPath", scratch.string()}});
  EXPECT_EQ(blocked.error, "commit backup zip: Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(scratch));
  fs::path temp = scratch;
  // The temporary archive sits beside the scratch under the same stem, such as
  // `1700000000-keep.zip.tmp`.
  temp.replace_extension(".zip.tmp");
  EXPECT_FALSE(fs::exists(temp));

  auto bad_arg = host.call("finalize_backup", ordered_json::object());
  EXPECT_EQ(bad_arg.error,
            "invalid args `scratchPath` for command `finalize_backup`: command finalize_backup missing required key "
            "scratchPath");
}

TEST_F(BackupCommands, UncompressedFinishRenamesTheScratch) {
  fs::path scratch = snapshot("pre-migration-v21-to-v24");
  const std::string original = read_text(scratch);
  auto r = host.call("finalize_backup_uncompressed", {{"scratchPath", scratch.string()}});
  ASSERT_TRUE(r.ok) << r.error;
  fs::path db = scratch;
  db.replace_extension(".db");
  // One name left in the folder shows that the scratch was moved, not copied.
  EXPECT_EQ(names_in(backups()), std::vector<std::string>{db.filename().string()});
  EXPECT_TRUE(read_text(db) == original);

  // The same stem again (a scratch put there by hand) must not replace it.
  write_text(scratch, "second");
  auto again = host.call("finalize_backup_uncompressed", {{"scratchPath", scratch.string()}});
  // A plain rename on Linux silently replaces an existing file, so the command has to look for the
  // target first. Otherwise the finished backup would be lost to the text `second`.
  EXPECT_EQ(again.error, "backup db already exists");
  EXPECT_TRUE(read_text(db) == original);
  EXPECT_TRUE(fs::exists(scratch));

  auto listed = host.call("list_backups");
  ASSERT_TRUE(listed.ok);
  // The refused scratch is still in the folder, but a .dbtmp file is not listed as a backup.
  ASSERT_EQ(listed.value.size(), 1u);
  // The label is all that lies between the first hyphen and the extension, so hyphens inside it
  // survive.
  EXPECT_EQ(listed.value[0]["label"], "pre-migration-v21-to-v24");
}

TEST_F(BackupCommands, ListAndPruneThroughTheHost) {
  auto empty = host.call("list_backups");
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value, ordered_json::array());
  EXPECT_TRUE(host.call("prune_backups", {{"keep", 0}}).ok) << "no backups folder: nothing to do";

  // The files hold only their own names, so listing and pruning must work from the names without
  // opening a database or archive. Four of the five are backups; the .dbtmp is not.
  for (const char* name : {"1.zip", "2.db", "3-a.zip", "3-b.zip", "4.dbtmp"}) write_text(backups() / name, name);
  auto listed = host.call("list_backups");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 4u);
  // Newest first: the two backups with time 3 lead and 1.zip comes last.
  EXPECT_EQ(listed.value[0]["timestamp_secs"], 3);
  EXPECT_EQ(listed.value[3]["name"], "1.zip");

  ASSERT_TRUE(host.call("prune_backups", {{"keep", 2}}).ok);
  // keep 2 retains the two newest and deletes 2.db and 1.zip. The .dbtmp is neither counted nor
  // deleted, since it may be a snapshot still in progress.
  EXPECT_EQ(names_in(backups()), (std::vector<std::string>{"3-a.zip", "3-b.zip", "4.dbtmp"}));

  struct Bad {
    // Held as JSON so one table can mix integers, a fraction and a string.
    ordered_json keep;
    std::string error;
  };
  // An accepted value is a whole number from 0 to 4,294,967,295. The second case is one past that
  // and must be refused, because cut to 32 bits it would become 0.
  const Bad bad[] = {
      {-1, "invalid args `keep` for command `prune_backups`: invalid value: integer `-1`, expected u32"},
      {4294967296ll, "invalid args `keep` for command `prune_backups`: invalid value: integer `4294967296`, expected u32"},
      {1.5, "invalid args `keep` for command `prune_backups`: invalid type: floating point `1.5`, expected u32"},
      {"2", "invalid args `keep` for command `prune_backups`: invalid type: string \"2\", expected u32"},
  };
  for (const auto& b : bad) EXPECT_EQ(host.call("prune_backups", {{"keep", b.keep}}).error, b.error) << b.keep;
  EXPECT_EQ(host.call("prune_backups", ordered_json::object()).error,
            "invalid args `keep` for command `prune_backups`: command prune_backups missing required key keep");
  // The same three files as before: a refused argument must not prune anything.
  EXPECT_EQ(names_in(backups()).size(), 3u);
}

TEST(SqliteHeader, OnlyARealHeaderPasses) {
  TempFolder dir;
  ASSERT_EQ(shell("sqlite3 " + quoted(dir / "real.db") + " 'CREATE TABLE t(x)'"), 0);
  // A SQLite file begins with 16 bytes, this text and a zero byte. The file here stops one byte
  // short, and the next has `!` where the zero belongs.
  write_text(dir / "short.db", std::string("SQLite format 3", 15));
  write_text(dir / "no-zero.db", "SQLite format 3!and more bytes");
  write_text(dir / "text.db", "just some text that is long enough");
  EXPECT_TRUE(qv::has_sqlite_header(dir / "real.db"));
  EXPECT_FALSE(qv::has_sqlite_header(dir / "short.db"));
  EXPECT_FALSE(qv::has_sqlite_header(dir / "no-zero.db"));
  EXPECT_FALSE(qv::has_sqlite_header(dir / "text.db"));
  EXPECT_FALSE(qv::has_sqlite_header(dir / "missing.db"));
  // A folder, like the missing file above, gives a plain false.
  EXPECT_FALSE(qv::has_sqlite_header(dir.path()));
}
