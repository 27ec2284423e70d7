// The test harness itself: malformed request lines are answered, and the
// harness keeps serving the lines after them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the harness over `input` (request lines) and returns its output lines
// and its exit status.
struct HarnessRun {
  std::vector<nlohmann::json> lines;
  int status = -1;
};

HarnessRun run_harness(const std::string& input) {
  const fs::path dir = fs::temp_directory_path() / ("qv-stdio-harness-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "requests.jsonl";
  std::ofstream(in) << input;
  const std::string command =
      "XDG_DATA_HOME='" + dir.string() + "' '" + QV_STDIO_BIN + "' < '" + in.string() + "' 2>/dev/null";
  HarnessRun run;
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return run;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  run.status = ::pclose(out);
  fs::remove_all(dir);
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    run.lines.push_back(nlohmann::json::parse(text.substr(start, nl - start), nullptr, false));
  return run;
}

TEST(StdioHarness, ANonTextCommandNameIsRefusedAndLaterRequestsStillRun) {
  const HarnessRun run = run_harness(
      "{\"id\":1,\"cmd\":5}\n"
      "{\"id\":2,\"cmd\":[\"app_version\"]}\n"
      "{\"id\":3,\"cmd\":\"no_such_command\"}\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 3u);
  EXPECT_EQ(run.lines[0], (nlohmann::json{{"id", 1}, {"err", "bad request line"}}));
  EXPECT_EQ(run.lines[1], (nlohmann::json{{"id", 2}, {"err", "bad request line"}}));
  EXPECT_EQ(run.lines[2], (nlohmann::json{{"id", 3}, {"err", "Command no_such_command not found"}}));
}

}  // namespace
