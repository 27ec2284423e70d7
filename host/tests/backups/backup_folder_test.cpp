// Names, the scratch rule, scratch reservation, listing and pruning, called
// directly on real folders.

#include <gtest/gtest.h>

#include <string>

#include "backups/backup_listing.h"
#include "backups/backup_names.h"
#include "backups/backup_scratch.h"
#include "backups/backup_snapshots.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::testing::names_in;
using qv::testing::TempFolder;
using qv::testing::write_text;

// The label is lower-cased, every byte other than a letter, digit or "-" is dropped, the result is
// cut to 60 characters, and dashes at either end are trimmed. A label may therefore come out
// empty.
TEST(BackupNames, LabelsBecomeSafeStemParts) {
  struct Case {
    std::string label, safe;
  };
  // The "m\xC3\xA9" literal is split before "dia" because a hex escape takes in every hex digit
  // after it, and "d" is one. Both bytes of the accented letter are dropped, giving "mdia".
  const Case cases[] = {
      {"Before Import 2", "beforeimport2"},
      {"---", ""},
      {"m\xC3\xA9" "dia", "mdia"},
      {"-Release_Smoke-ABC-", "releasesmoke-abc"},
      {std::string(100, 'q'), std::string(60, 'q')},
      // The cut at 60 comes before the trim, so a "-" at position 60 goes.
      {std::string(59, 'a') + "-bbb", std::string(59, 'a')},
      {"../../etc/passwd", "etcpasswd"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::backup_label(c.label), c.safe) << c.label;
  EXPECT_EQ(qv::backup_stem(1717171717, "beforeimport2"), "1717171717-beforeimport2");
  // An empty label leaves out the dash as well, so the stem is "5" and not "5-".
  EXPECT_EQ(qv::backup_stem(5, ""), "5");
}

TEST(BackupNames, RecognisesFinishedBackupsOnly) {
  struct Case {
    const char* name;
    bool backup;
    std::uint64_t timestamp;
    const char* label;
  };
  // The number runs up to the first "-", so "1-2-3.db" gives 1 and the label "2-3", while "-5.zip"
  // has no number before its dash. 18446744073709551615 is the largest 64-bit value; one more is
  // refused instead of wrapping to 0. Extensions match by exact case.
  const Case cases[] = {
      {"5.zip", true, 5, ""},
      {"7-x.db", true, 7, "x"},
      {"+5.zip", true, 5, ""},
      {"1717171717-beforeimport2.zip", true, 1717171717, "beforeimport2"},
      {"1-2-3.db", true, 1, "2-3"},
      {"18446744073709551615.zip", true, 18446744073709551615ull, ""},
      {"18446744073709551616.zip", false, 0, ""},
      {"-5.zip", false, 0, ""},
      {"+.zip", false, 0, ""},
      {".zip", false, 0, ""},
      {"abc.zip", false, 0, ""},
      {"5a.zip", false, 0, ""},
      {" 5.zip", false, 0, ""},
      {"5.ZIP", false, 0, ""},
      {"6.dbtmp", false, 0, ""},
      {"8.zip.tmp", false, 0, ""},
      {"9.portable-export-tmp", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto parsed = qv::parse_backup_name(c.name);
    ASSERT_EQ(parsed.has_value(), c.backup) << c.name;
    // Rejected rows stop here, so their 0 and "" are not compared with anything.
    if (!parsed) continue;
    EXPECT_EQ(parsed->timestamp, c.timestamp) << c.name;
    EXPECT_EQ(parsed->label, c.label) << c.name;
  }
}

TEST(BackupScratch, AcceptsOnlySnapshotsDirectlyInBackups) {
  TempFolder app;
  const fs::path backups = app / "backups";
  fs::create_directories(backups);
  fs::create_directories(app / "elsewhere");
  // These two links show that the parent folder is judged by where it leads, not by its spelling:
  // this one leads into backups and is accepted, while "out" sits inside backups but leads
  // elsewhere and is refused.
  fs::create_directory_symlink(backups, app / "link-to-backups");
  fs::create_directory_symlink(app / "elsewhere", backups / "out");

  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  };
  const std::string b = backups.string();
  // The name is checked before the folder. "123.dbtmp" passes the name check and fails only for
  // want of a parent, and "123.db" is refused as scratch although it is a valid name for a
  // finished backup. The byte \xFF can't occur in UTF-8.
  const Case cases[] = {
      {b + "/123-media-cleanup.dbtmp", ""},
      {b + "/+123.dbtmp", ""},
      {(app / "link-to-backups/55.dbtmp").string(), ""},
      {"", "invalid backup scratch path"},
      {b + "/", "invalid backup scratch path"},
      {b + "/..", "invalid backup scratch path"},
      {b + "/bad\xFFname.dbtmp", "invalid backup scratch path"},
      {b + "/notes.dbtmp", "invalid backup scratch name: notes.dbtmp"},
      {b + "/123.db", "invalid backup scratch name: 123.db"},
      {b + "/-123.dbtmp", "invalid backup scratch name: -123.dbtmp"},
      {b + "/.dbtmp", "invalid backup scratch name: .dbtmp"},
      {"123.dbtmp", "backup scratch has no parent"},
      {b + "/../123.dbtmp", "backup scratch is outside the app backup directory"},
      {(app / "elsewhere/123.dbtmp").string(), "backup scratch is outside the app backup directory"},
      {b + "/out/123.dbtmp", "backup scratch is outside the app backup directory"},
      {(app / "missing/123.dbtmp").string(), "backup scratch parent: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = qv::resolve_backup_scratch(app.path(), c.path);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the assertion fails, so error() is not read
      // from a successful result.
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      // For the row that goes through the link, the result still spells "link-to-backups"; the
      // resolved folder serves only for the check.
      EXPECT_EQ(*r, fs::path(c.path)) << "the path comes back as given";
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), c.error) << c.path;
    }
  }

  // With no backups folder at all, the error names "backup dir", which tells this case from a
  // missing parent of the scratch path.
  TempFolder bare;
  auto no_backups = qv::resolve_backup_scratch(bare.path(), (bare / "backups/1.dbtmp").string());
  EXPECT_EQ(no_backups.error(), "backup dir: No such file or directory (os error 2)");
}

TEST(BackupScratch, ReservationMovesPastTakenStems) {
  TempFolder app;
  const fs::path backups = app / "backups";

  auto first = qv::reserve_backup_scratch(app.path(), 100, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, backups / "100.dbtmp");
  EXPECT_TRUE(fs::is_directory(backups)) << "backups is created on demand";
  EXPECT_FALSE(fs::exists(*first)) << "nothing is created at the scratch path";

  // Reserving creates no file, so the test has to write one to make a stem taken. A finished .zip
  // or .db blocks its number just as a .dbtmp does, and each call searches again from 100.
  write_text(backups / "100.zip", "");
  EXPECT_EQ(*qv::reserve_backup_scratch(app.path(), 100, std::nullopt), backups / "101.dbtmp");
  write_text(backups / "101.db", "");
  EXPECT_EQ(*qv::reserve_backup_scratch(app.path(), 100, std::nullopt), backups / "102.dbtmp");
  // A dangling link counts as taken: SQLite would follow it to create a file.
  fs::create_symlink(app / "nowhere", backups / "102.dbtmp");
  // fs::exists follows links and would report false for this one, so the search has to look at the
  // link itself.
  EXPECT_EQ(*qv::reserve_backup_scratch(app.path(), 100, std::nullopt), backups / "103.dbtmp");

  // A labelled stem is its own name; its number moves, its label does not.
  EXPECT_EQ(*qv::reserve_backup_scratch(app.path(), 100, "-Release_Smoke-ABC-"),
            backups / "100-releasesmoke-abc.dbtmp");
  write_text(backups / "100-x.dbtmp", "");
  // "X" is cleaned to "x" before the lookup. The result is 101-x even though 101.db exists,
  // because plain and labelled stems do not block each other.
  EXPECT_EQ(*qv::reserve_backup_scratch(app.path(), 100, "X"), backups / "101-x.dbtmp");
  // "!!!" cleans to nothing and counts as no label, so the search passes the plain stems 100, 101
  // and 102.
  EXPECT_EQ(*qv::reserve_backup_scratch(app.path(), 100, "!!!"), backups / "103.dbtmp");

  TempFolder blocked;
  write_text(blocked / "backups", "a file where the folder should be");
  auto r = qv::reserve_backup_scratch(blocked.path(), 100, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("create backups dir: ", 0), 0u) << r.error();
}

TEST(BackupListing, ListsRegularBackupFilesNewestFirst) {
  TempFolder dir;
  // Sizes are whole KiB rounded down: 2047 bytes list as 1 and 3072 as 3.
  write_text(dir / "5.zip", std::string(2047, 'z'));
  write_text(dir / "7-x.db", std::string(3072, 'd'));
  write_text(dir / "6.dbtmp", "");
  write_text(dir / "8.zip.tmp", "");
  write_text(dir / "abc.zip", "");
  // The folder 9.zip and the link 10.zip have valid names and higher numbers than the real
  // backups, so they would head the list if the name alone decided.
  fs::create_directories(dir / "9.zip");
  fs::create_directories(dir / "media");
  fs::create_symlink(dir / "5.zip", dir / "10.zip");

  auto entries = qv::list_backup_entries(dir.path());
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "7-x.db");
  EXPECT_EQ((*entries)[0].size_kb, 3u);
  EXPECT_EQ((*entries)[0].timestamp_secs, 7u);
  EXPECT_EQ((*entries)[0].label, "x");
  EXPECT_EQ((*entries)[1].name, "5.zip");
  EXPECT_EQ((*entries)[1].size_kb, 1u);
  EXPECT_EQ((*entries)[1].label, "");

  EXPECT_EQ(qv::backup_entries_json(*entries),
            R"([{"name":"7-x.db","size_kb":3,"timestamp_secs":7,"label":"x"},)"
            R"({"name":"5.zip","size_kb":1,"timestamp_secs":5,"label":""}])");

  // A folder that does not exist gives an empty list, not an error.
  auto missing = qv::list_backup_entries(dir / "no-such-folder");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

TEST(BackupListing, PruneKeepsTheNewestAndTouchesNothingElse) {
  auto fill = [](const fs::path& dir) {
    for (const char* name : {"1.zip", "2.db", "3-a.zip", "3-b.zip", "4.dbtmp", "5.zip.tmp", "notes.txt"})
      write_text(dir / name, name);
    write_text(dir / "media/images/a.png", "png");
  };
  const std::vector<std::string> others = {"4.dbtmp", "5.zip.tmp", "media", "notes.txt"};
  auto with_others = [&](std::vector<std::string> names) {
    // The vectors are compared element by element, so the expected names are sorted to match the
    // order of names_in.
    names.insert(names.end(), others.begin(), others.end());
    std::sort(names.begin(), names.end());
    return names;
  };

  TempFolder keep2;
  fill(keep2.path());
  // 3-a and 3-b share the highest timestamp, so keeping two gives the same result whichever is
  // listed first.
  ASSERT_TRUE(qv::prune_backup_folder(keep2.path(), 2));
  EXPECT_EQ(names_in(keep2.path()), with_others({"3-a.zip", "3-b.zip"}));

  // Equal timestamps: the one the folder enumerates first is kept.
  TempFolder keep1;
  fill(keep1.path());
  // The order of enumeration is up to the filesystem, so the listing is asked first which of the
  // two leads, and pruning must then keep that same one.
  auto listed = qv::list_backup_entries(keep1.path());
  ASSERT_TRUE(listed);
  const std::string first_three = (*listed)[0].name;
  ASSERT_TRUE(first_three == "3-a.zip" || first_three == "3-b.zip");
  ASSERT_TRUE(qv::prune_backup_folder(keep1.path(), 1));
  EXPECT_EQ(names_in(keep1.path()), with_others({first_three}));

  TempFolder keep0;
  fill(keep0.path());
  ASSERT_TRUE(qv::prune_backup_folder(keep0.path(), 0));
  EXPECT_EQ(names_in(keep0.path()), with_others({}));
  // names_in shows only the top-level "media", so the file deep inside it is checked separately.
  EXPECT_TRUE(fs::exists(keep0 / "media/images/a.png"));

  TempFolder keep_many;
  fill(keep_many.path());
  // 4000000000 does not fit a signed 32-bit integer and would turn negative there. As a count
  // above the four backups present, it removes nothing.
  ASSERT_TRUE(qv::prune_backup_folder(keep_many.path(), 4000000000u));
  EXPECT_EQ(names_in(keep_many.path()).size(), 4u + others.size());

  EXPECT_TRUE(qv::prune_backup_folder(keep0 / "absent", 0));
}
