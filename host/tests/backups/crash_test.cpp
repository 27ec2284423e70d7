// SIGKILL at every rename and unlink of a restore and of an import commit
// (strace attached to the running host): after a restart, which runs the
// start-up recovery, the collection is the old one or the new one, whole,
// with its own media.

#include <gtest/gtest.h>

#include <functional>

#include "backups/collection_fixture.h"
#include "backups/stdio_host.h"
#include "backups/tracer.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using qv::testing::make_collection;
using qv::testing::marker_of;
using qv::testing::names_in;
using qv::testing::quoted;
using qv::testing::run_command;
using qv::testing::sqlite;
using qv::testing::StdioHost;
using qv::testing::TempFolder;
using qv::testing::tree_files;
using qv::testing::write_text;
using qv::testing::zip_collection;

namespace {

using Tree = std::map<std::string, std::string>;

// The system calls that move or remove names.
const char* const kCalls[] = {"rename", "renameat2", "unlink", "unlinkat", "rmdir"};

struct Outcome {
  bool killed = false;
  std::string error;  // when it finished with a failure
};

// Sets up a fresh data folder with `prepare`, then runs `act` on a host
// whose `call`-th invocation of `syscall` is killed.
Outcome run_killed(const TempFolder& home, const std::function<void(StdioHost&)>& prepare,
                   const std::function<qv::testing::HostAnswer(StdioHost&)>& act, const std::string& syscall, int n) {
  StdioHost host(home.path());
  prepare(host);
  auto tracer = qv::testing::attach_tracer(
      host.pid(), "-e trace=" + syscall + " -e inject=" + syscall + ":signal=KILL:when=" + std::to_string(n));
  Outcome out;
  try {
    auto answer = act(host);
    if (!answer.ok) out.error = answer.error;
  } catch (const std::exception&) {
    out.killed = true;
  }
  tracer.reset();
  return out;
}

// Every kill point of `act`: the restart must leave `check` satisfied.
void at_every_kill_point(const std::function<void(const TempFolder&, StdioHost&)>& prepare,
                         const std::function<qv::testing::HostAnswer(StdioHost&)>& act,
                         const std::function<void(const fs::path& app, const std::string& where)>& check) {
  int kills = 0;
  for (const char* call : kCalls) {
    for (int n = 1; n < 60; ++n) {
      TempFolder home;
      const std::string where = std::string(call) + " #" + std::to_string(n);
      auto outcome = run_killed(home, [&](StdioHost& h) { prepare(home, h); }, act, call, n);
      EXPECT_EQ(outcome.error, "") << where;
      { StdioHost restarted(home.path()); }  // the start-up step runs
      check(home.path() / "com.quorvale.app", where);
      if (!outcome.killed) break;
      ++kills;
    }
  }
  EXPECT_GT(kills, 3) << "the kill points were reached";
}

const Tree kOldMedia = {{"images/old.png", "old media"}, {"pdfs/keep.pdf", "old pdf"}};
const Tree kNewMedia = {{"images/new.png", "new media"}, {"audio/n.mp3", "new mp3"}};

}  // namespace

TEST(Crash, RestoreLeavesTheOldOrTheNewCollectionWhole) {
  at_every_kill_point(
      [](const TempFolder& home, StdioHost& host) {
        const fs::path app = host.app_data();
        make_collection(app / "collection.db", "old");
        // The old collection's last write lives only in its log.
        EXPECT_EQ(sqlite(app / "collection.db",
                         "PRAGMA wal_autocheckpoint=0; UPDATE marker SET v = 'old in log';\n"
                         ".shell kill -9 $PPID"),
                  "!0\nKilled\n");
        EXPECT_GT(fs::file_size(app / "collection.db-wal"), 0u);
        make_collection(home / "b.db", "new", {"images/a.png"});
        zip_collection(app / "backups/1.zip", home / "b.db");
        write_text(app / "backups/media/images/a.png", "mirror a");
      },
      [](StdioHost& host) { return host.call("restore_backup", {{"name", "1.zip"}, {"dbName", "collection.db"}}); },
      [](const fs::path& app, const std::string& where) {
        const std::string marker = marker_of(app / "collection.db");
        EXPECT_TRUE(marker == "old in log\n" || marker == "new\n") << where << ": " << marker;
        EXPECT_EQ(sqlite(app / "collection.db", "PRAGMA integrity_check;"), "ok\n") << where;
        EXPECT_FALSE(fs::exists(app / "collection.db.restore-tmp")) << where;
      });
}

TEST(Crash, ImportLeavesTheOldOrTheNewCollectionWithItsOwnMedia) {
  at_every_kill_point(
      [](const TempFolder& home, StdioHost& host) {
        const fs::path app = host.app_data();
        make_collection(app / "collection.db", "old");
        for (const auto& [path, bytes] : kOldMedia) write_text(app / "media" / path, bytes);
        const fs::path src = home / "src";
        make_collection(src / "collection.db", "new");
        for (const auto& [path, bytes] : kNewMedia) write_text(src / "media" / path, bytes);
        ASSERT_EQ(run_command("cd " + quoted(src) + " && zip -q -r ../in.zip collection.db media").status, 0);
        auto staged = host.call("stage_import_zip", {{"srcPath", (home / "in.zip").string()}});
        ASSERT_TRUE(staged.ok) << staged.error;
      },
      [](StdioHost& host) { return host.call("commit_import", {{"dbName", "collection.db"}}); },
      [](const fs::path& app, const std::string& where) {
        const std::string marker = marker_of(app / "collection.db");
        ASSERT_TRUE(marker == "old\n" || marker == "new\n") << where << ": " << marker;
        EXPECT_EQ(tree_files(app / "media"), marker == "old\n" ? kOldMedia : kNewMedia) << where;
        EXPECT_EQ(sqlite(app / "collection.db", "PRAGMA integrity_check;"), "ok\n") << where;
        for (const auto& name : names_in(app)) EXPECT_EQ(name.find("media.import-old"), std::string::npos) << where;
        // After the database moved in, nothing of the staging is left but
        // possibly its empty folder.
        if (marker == "new\n" && fs::exists(app / "import-staging"))
          EXPECT_TRUE(fs::is_empty(app / "import-staging")) << where;
      });
}
