// The backups start-up step, run by the harness as by the program: what
// killed work left behind is removed, everything else stays, and a swap
// marker that is not one the import wrote is ignored.

#include <gtest/gtest.h>

#include "backups/collection_fixture.h"
#include "backups/stdio_host.h"

namespace fs = std::filesystem;
using qv::testing::make_collection;
using qv::testing::names_in;
using qv::testing::read_text;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::tree_files;
using qv::testing::write_text;

// Starting a host and leaving its scope runs one whole start-up: the destructor ends the harness's
// input and waits for its exit, so the folders are settled when they are read.
TEST(BackupsStartup, RemovesLeftoversOfKilledWorkOnly) {
  TempFolder home;
  const fs::path app = home / "com.quorvale.app";
  // 2.zip.tmp goes but .hidden.tmp stays, so ending in .tmp is not enough for a file to be
  // removed.
  for (const char* name : {"1.dbtmp", "2.zip.tmp", "3.portable-export-tmp", ".3.portable-export-tmp.copy.17.tmp",
                           "5.zip", "6-label.db", "notes.txt", ".hidden.tmp"})
    write_text(app / "backups" / name, name);
  // A folder with a scratch name stays, and so does the file with one deeper down in the media
  // mirror.
  fs::create_directories(app / "backups/9.dbtmp");
  write_text(app / "backups/media/images/1.dbtmp", "a media file, not a scratch");
  // The staging names of collection.db and collection-dev.db go, with the -wal file of one;
  // other.db.restore-tmp belongs to neither and stays.
  for (const char* name : {"collection.db.restore-tmp", "collection-dev.db.restore-tmp",
                           "collection.db.restore-tmp-wal", "other.db.restore-tmp", "collection.db"})
    write_text(app / name, name);

  { StdioHost host(home.path()); }

  EXPECT_EQ(names_in(app / "backups"),
            (std::vector<std::string>{".hidden.tmp", "5.zip", "6-label.db", "9.dbtmp", "media", "notes.txt"}));
  EXPECT_EQ(names_in(app), (std::vector<std::string>{"backups", "collection.db", "other.db.restore-tmp"}));
  EXPECT_EQ(read_text(app / "backups/media/images/1.dbtmp"), "a media file, not a scratch");
}

TEST(BackupsStartup, IgnoresAMarkerNamingAnythingButAParkedMediaFolder) {
  TempFolder home;
  const fs::path app = home / "com.quorvale.app";
  make_collection(app / "import-staging/collection.db", "staged");
  write_text(app / "media/images/a.png", "live");
  write_text(app / "precious/file.txt", "keep me");
  // The markers name an ordinary folder, a path that climbs out, a path that starts like a parked
  // folder but climbs, and no folder at all. The same tree serves all four, so each start must
  // leave it whole for the next.
  for (const std::string marker : {"parked=precious\nmoved_in=1\n", "parked=../outside\nmoved_in=0\n",
                                   "parked=media.import-old-1/../../x\nmoved_in=1\n", "garbage"}) {
    write_text(app / "import-staging/.import-media-swap", marker);
    { StdioHost host(home.path()); }
    EXPECT_EQ(tree_files(app / "media"), (std::map<std::string, std::string>{{"images/a.png", "live"}})) << marker;
    EXPECT_EQ(read_text(app / "precious/file.txt"), "keep me") << marker;
    EXPECT_TRUE(fs::exists(app / "import-staging/collection.db")) << marker;
  }
}
