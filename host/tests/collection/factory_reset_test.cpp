// Both factory resets through the harness, on an app-data folder holding
// everything either may or may not delete.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backups/collection_fixture.h"
#include "backups/stdio_host.h"

namespace fs = std::filesystem;
using qv::testing::names_in;
using qv::testing::read_text;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::write_text;

namespace {

// The app-data folder of a learner who used everything, plus a legacy
// folder beside it and a folder outside both (an external backup folder).
void fill(const TempFolder& home) {
  const fs::path app = home / "com.quorvale.app";
  qv::testing::make_collection(app / "collection.db", "live");
  write_text(app / "collection.db-wal", "wal");
  write_text(app / "collection.db-shm", "shm");
  // Neither reset names this database, so it has to survive both.
  write_text(app / "collection-dev.db", "dev collection");
  write_text(app / "media/images/a.png", "a");
  write_text(app / "media-trash/b.png", "b");
  write_text(app / "backups/1.zip", "backup");
  write_text(app / "apkg-staging/collection.anki21", "staged package");
  write_text(app / "media.import-old-1/images/c.png", "parked");
  write_text(app / "media.import-old-x", "a file, not a parked folder");
  write_text(home / "external/keep.txt", "outside");
  // Two links lead to the outside folder: one is named like a parked media folder, the other lies
  // inside the backups. A deletion that followed either of them would take `keep.txt`.
  fs::create_directory_symlink(home / "external", app / "media.import-old-link");
  fs::create_directory_symlink(home / "external", app / "backups/external-link");
  write_text(home / "com.brindlewick.app/collection.db", "legacy");
}

}  // namespace

TEST(FactoryReset, KeepsBackupsAndWritesTheMarker) {
  TempFolder home;
  fill(home);
  const fs::path app = home / "com.quorvale.app";
  {
    // The host lives only in this block, so the folder is examined after the host object is gone.
    StdioHost host(home.path());
    // Written after start-up (one answer proves it ended), whose clean-up
    // would take it otherwise.
    ASSERT_TRUE(host.call("app_version").ok);
    write_text(app / "collection.db.restore-tmp", "staged restore");
    auto r = host.call("factory_reset", {{"dbName", "collection.db"}});
    ASSERT_TRUE(r.ok) << r.error;
  }
  // Gone are the collection with its -wal and -shm files, `media` and `media-trash`. The staged
  // package, the staged restore and the parked folder stay, since this reset leaves them alone as
  // it does the backups.
  EXPECT_EQ(names_in(app),
            (std::vector<std::string>{".legacy-migration-complete", "apkg-staging", "backups", "collection-dev.db",
                                      "collection.db.restore-tmp", "media.import-old-1", "media.import-old-link",
                                      "media.import-old-x"}));
  // Start-up writes no marker when a collection is already in place, so this one comes from the
  // reset. It keeps the next start from moving the surviving legacy collection in again.
  EXPECT_EQ(read_text(app / ".legacy-migration-complete"), "reset-or-migrated\n");
  EXPECT_EQ(read_text(app / "backups/1.zip"), "backup");
  EXPECT_TRUE(fs::exists(home / "com.brindlewick.app/collection.db"));
}

TEST(FactoryReset, IncludingBackupsLeavesOnlyWhatIsNotOurs) {
  TempFolder home;
  fill(home);
  const fs::path app = home / "com.quorvale.app";
  {
    StdioHost host(home.path());
    ASSERT_TRUE(host.call("app_version").ok);
    write_text(app / "collection.db.restore-tmp", "staged restore");
    auto r = host.call("factory_reset_including_backups", {{"dbName", "collection.db"}});
    ASSERT_TRUE(r.ok) << r.error;
  }
  // Compared with the plain reset, the backups, the staged package, the staged restore, the parked
  // folder and the legacy folder go as well. `media.import-old-link` and `media.import-old-x`
  // match the parked name but are a link and a plain file, so they stay.
  EXPECT_EQ(names_in(app), (std::vector<std::string>{".legacy-migration-complete", "collection-dev.db",
                                                     "media.import-old-link", "media.import-old-x"}));
  EXPECT_FALSE(fs::exists(home / "com.brindlewick.app"));
  EXPECT_EQ(read_text(home / "external/keep.txt"), "outside") << "a link's target is never entered";
}

TEST(FactoryReset, RefusesAnUnexpectedDatabaseName) {
  // Every name is tried with both commands on a freshly filled folder, so one refusal cannot hide
  // damage done by another.
  for (const char* name : {"../collection.db", "collection.db/..", "other.db", ""}) {
    for (const char* cmd : {"factory_reset", "factory_reset_including_backups"}) {
      TempFolder home;
      fill(home);
      StdioHost host(home.path());
      auto r = host.call(cmd, {{"dbName", name}});
      EXPECT_FALSE(r.ok) << cmd << " " << name;
      EXPECT_EQ(r.error, std::string("refusing to reset unexpected db: ") + name);
      // The refusal has to come before the first deletion: media and collection are still there,
      // and no marker was written.
      EXPECT_EQ(read_text(home / "com.quorvale.app/media/images/a.png"), "a");
      EXPECT_TRUE(fs::exists(home / "com.quorvale.app/collection.db"));
      EXPECT_FALSE(fs::exists(home / "com.quorvale.app/.legacy-migration-complete"));
    }
  }
}
