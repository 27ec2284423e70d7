// The release smoke-test commands through the harness: the configuration
// read from the environment, and the report written only inside the
// artifact folder, after which the process ends by itself.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "backups/stdio_host.h"
#include "media/temp_folder.h"

namespace fs = std::filesystem;
using qv::testing::read_text;
using qv::testing::StdioHost;
using qv::testing::TempFolder;

namespace {

// Starts the harness as a child process with smoke variables in its environment and calls
// release_smoke_config and release_smoke_finish. A SmokeEnv has to be built before the StdioHost,
// because the child copies the environment when it starts. The configuration test compares the
// answer or error text; the finish tests also look at the report on disk and at how the process
// ends.
const char* const kVars[] = {"QUORVALE_RELEASE_SMOKE", "QUORVALE_RELEASE_SMOKE_RUN", "QUORVALE_RELEASE_SMOKE_DB",
                             "QUORVALE_RELEASE_SMOKE_ARTIFACT_DIR", "QUORVALE_RELEASE_SMOKE_RESULT"};

// Sets the smoke variables for the harness started in its lifetime (the
// child inherits them); unset members stay unset.
class SmokeEnv {
 public:
  explicit SmokeEnv(const std::map<std::string, std::string>& vars) {
    // Clearing comes first so that a variable already set around the test run cannot stand in for
    // one that a case leaves out. Only names in kVars are cleared, so a new smoke variable must be
    // added there or it leaks into later tests.
    for (const char* name : kVars) ::unsetenv(name);
    for (const auto& [k, v] : vars) ::setenv(k.c_str(), v.c_str(), 1);
  }
  ~SmokeEnv() {
    for (const char* name : kVars) ::unsetenv(name);
  }
};

// For finish to accept the paths, the artifact folder must end with the run id Run_01 and the
// result file must be named after the phase, seed.json.
std::map<std::string, std::string> seed_env(const fs::path& artifact, const fs::path& result) {
  return {{"QUORVALE_RELEASE_SMOKE", "seed"},
          {"QUORVALE_RELEASE_SMOKE_RUN", "Run_01"},
          {"QUORVALE_RELEASE_SMOKE_DB", "collection-release-smoke-Run_01.db"},
          {"QUORVALE_RELEASE_SMOKE_ARTIFACT_DIR", artifact.string()},
          {"QUORVALE_RELEASE_SMOKE_RESULT", result.string()}};
}

}  // namespace

TEST(ReleaseSmoke, ConfigurationFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::string> error;  // nullopt: enabled or disabled as `enabled`
    bool enabled;
  };
  // The cases add variables step by step, which fixes the order of the missing-value errors: run
  // id, database, artifact folder. "Seed" with a capital means disabled, not an error. The last
  // case sets no result path, so reading the configuration does not depend on it.
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{{"QUORVALE_RELEASE_SMOKE", "Seed"}}, std::nullopt, false},
      {{{"QUORVALE_RELEASE_SMOKE", "verify"}}, "release smoke run id missing", false},
      {{{"QUORVALE_RELEASE_SMOKE", "seed"}, {"QUORVALE_RELEASE_SMOKE_RUN", "r"}}, "release smoke db missing", false},
      {{{"QUORVALE_RELEASE_SMOKE", "seed"},
        {"QUORVALE_RELEASE_SMOKE_RUN", "r"},
        {"QUORVALE_RELEASE_SMOKE_DB", "collection-release-smoke-r.db"}},
       "release smoke artifact dir missing",
       false},
      {{{"QUORVALE_RELEASE_SMOKE", "seed"},
        {"QUORVALE_RELEASE_SMOKE_RUN", "a b"},
        {"QUORVALE_RELEASE_SMOKE_DB", "collection-release-smoke-r.db"},
        {"QUORVALE_RELEASE_SMOKE_ARTIFACT_DIR", "/tmp/release-smoke/r"}},
       "invalid release smoke run id: a b",
       false},
      {{{"QUORVALE_RELEASE_SMOKE", "seed"},
        {"QUORVALE_RELEASE_SMOKE_RUN", "r"},
        {"QUORVALE_RELEASE_SMOKE_DB", "collection.db"},
        {"QUORVALE_RELEASE_SMOKE_ARTIFACT_DIR", "/tmp/release-smoke/r"}},
       "invalid release smoke db name: collection.db",
       false},
      {{{"QUORVALE_RELEASE_SMOKE", "verify"},
        {"QUORVALE_RELEASE_SMOKE_RUN", "r"},
        {"QUORVALE_RELEASE_SMOKE_DB", "collection-release-smoke-r.db"},
        {"QUORVALE_RELEASE_SMOKE_ARTIFACT_DIR", "/tmp/release-smoke/r"}},
       std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    // Locals are destroyed in reverse order: the harness goes first, then the variables, then the
    // folder it was given.
    TempFolder home;
    SmokeEnv env(c.vars);
    StdioHost host(home.path());
    auto r = host.call("release_smoke_config");
    if (c.error) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, *c.error);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["enabled"], c.enabled);
    // Comparing the dumped text also fixes the member order, and shows that a disabled answer
    // keeps all five members, with empty strings for the unused ones.
    if (c.enabled)
      EXPECT_EQ(r.value.dump(),
                R"({"enabled":true,"phase":"verify","runId":"r","dbName":"collection-release-smoke-r.db","artifactDir":"/tmp/release-smoke/r"})");
    else
      EXPECT_EQ(r.value.dump(), R"({"enabled":false,"phase":"","runId":"","dbName":"","artifactDir":""})");
  }
}

TEST(ReleaseSmoke, TheReportStaysInsideTheArtifactFolder) {
  struct Case {
    const char* name;
    std::string artifact;  // relative to the temporary folder unless absolute
    std::string result;
    std::string error;
  };
  // The relative artifact folder does not contain its result path either, so that row also shows
  // which error is reported first. The subfolder row has the right file name, yet is refused: the
  // report must lie directly in the artifact folder.
  const Case cases[] = {
      {"another parent", "x/other/Run_01", "x/other/Run_01/seed.json",
       "release smoke artifact dir must live under release-smoke"},
      {"not the run id", "x/release-smoke/Run_02", "x/release-smoke/Run_02/seed.json",
       "release smoke artifact dir must end with the run id"},
      {"relative artifact folder", "/rel:release-smoke/Run_01", "x/release-smoke/Run_01/seed.json",
       "release smoke artifact dir must be absolute"},
      {"the other phase's name", "x/release-smoke/Run_01", "x/release-smoke/Run_01/verify.json",
       "release smoke result filename must match the phase"},
      {"a subfolder", "x/release-smoke/Run_01", "x/release-smoke/Run_01/sub/seed.json",
       "release smoke result path must stay inside the artifact dir"},
      {"relative result", "x/release-smoke/Run_01", "/rel:seed.json", "release smoke result path must be absolute"},
  };
  for (const Case& c : cases) {
    TempFolder home;
    // "/rel:" is a marker of this table. It is cut off and the rest is used as a relative path, so
    // "/rel:seed.json" becomes "seed.json"; other entries are placed under the temporary folder.
    auto place = [&](const std::string& p) {
      return p.rfind("/rel:", 0) == 0 ? fs::path(p.substr(5)) : home.path() / p;
    };
    SmokeEnv env(seed_env(place(c.artifact), place(c.result)));
    StdioHost host(home.path());
    auto r = host.call("release_smoke_finish", {{"report", {{"ok", true}}}});
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // An error alone is not enough: the refusal must come before the report is written.
    EXPECT_FALSE(fs::exists(place(c.result))) << c.name;
  }
}

TEST(ReleaseSmoke, FinishWritesTheReportThenEndsTheProcess) {
  TempFolder home;
  // The test does not create this folder, so a report found there shows that missing parent
  // folders are no obstacle.
  const fs::path artifact = home / "out/release-smoke/Run_01";
  // With the added slash the path's last component is empty, and the run id check must still find
  // Run_01.
  SmokeEnv env(seed_env(artifact.string() + "/", artifact / "seed.json"));
  StdioHost host(home.path());
  auto r = host.call("release_smoke_finish", {{"report", {{"ok", true}, {"sources", 8}}}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(read_text(artifact / "seed.json"), "{\n  \"ok\": true,\n  \"sources\": 8\n}");
  // The harness ends on its own, with status 0, while its input stays open.
  int status = -1;
  pid_t done = 0;
  // Polls up to 100 times, 50 ms apart, so about five seconds. WNOHANG gives 0 while the child
  // runs and its pid once it has ended; -1 for an error also leaves the loop and then fails the
  // comparison below.
  for (int i = 0; i < 100 && done == 0; ++i) {
    done = ::waitpid(host.pid(), &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(done, host.pid());
  // The exit code has a meaning only after a normal exit, so WIFEXITED is tested first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ReleaseSmoke, FinishOutsideTheModeIsRefused) {
  TempFolder home;
  // An empty map still clears the smoke variables, so the harness starts outside the mode.
  SmokeEnv env({});
  StdioHost host(home.path());
  auto r = host.call("release_smoke_finish", {{"report", nullptr}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "release smoke is not enabled");
}
