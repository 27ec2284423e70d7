// The test harness itself: malformed request lines are answered, and the
// harness keeps serving the lines after them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// Input that no parser may take as a request: each line gets its answer (a
// command's failure or "bad request line"), the harness goes on serving the
// line after it and ends normally at the end of its input.
TEST(StdioHarness, BadInputIsAnsweredAndTheNextLineStillRuns) {
  const std::string big(200u << 20, 'x');
  const nlohmann::json bad_line = {{"id", nullptr}, {"err", "bad request line"}};
  // A line that cannot be parsed whole is still answered under the id it
  // begins with, so the caller waiting on that id settles.
  auto bad_line_of = [](nlohmann::json id) { return nlohmann::json{{"id", id}, {"err", "bad request line"}}; };
  struct Case {
    const char* name;
    std::string line;
    nlohmann::json answer;
    bool last = false;  // sent as the end of the input, without a newline
  } cases[] = {
      {"a request of 200 MB", "{\"id\":\"big\",\"cmd\":\"no_such_command\",\"args\":{\"pad\":\"" + big + "\"}}",
       {{"id", "big"}, {"err", "Command no_such_command not found"}}},
      {"200 MB that are not JSON", big, bad_line},
      {"not JSON", "hello", bad_line},
      {"a text id and a bad value", R"({ "id" : "page-7", "cmd":"app_version","args":{"x":1e400}})",
       bad_line_of("page-7")},
      {"an id that is not read whole", R"({"id":12.5e400,"cmd":"app_version"})", bad_line},
      {"a truncated line at the end of the input", "{\"id\":3,\"cmd\":\"app_ver", bad_line_of(3), true},
      {"arrays nested 100,000 deep",
       "{\"id\":4,\"cmd\":\"app_version\",\"args\":{\"x\":" + std::string(100000, '[') + std::string(100000, ']') +
           "}}",
       bad_line_of(4)},
      {"a number beyond a double", R"({"id":5,"cmd":"app_version","args":{"x":1e400}})", bad_line_of(5)},
      {"an integer beyond 64 bits", R"({"id":6,"cmd":"app_version","args":{"x":99999999999999999999}})", bad_line_of(6)},
      {"a rating beyond 32 bits",
       R"({"id":7,"cmd":"optimize_fsrs","args":{"reviews":[["a",4294967296,0,1,null,null]],"enableShortTerm":true}})",
       {{"id", 7},
        {"err",
         "invalid args `reviews` for command `optimize_fsrs`: invalid value: integer `4294967296`, expected u32 at "
         "row 0"}}},
      {"invalid UTF-8 in a string", "{\"id\":8,\"cmd\":\"app_version\",\"args\":{\"x\":\"a\xff\"}}", bad_line_of(8)},
      {"a lone high surrogate escape", R"({"id":9,"cmd":"app_version","args":{"x":"\ud800"}})", bad_line_of(9)},
      {"a lone low surrogate escape", R"({"id":10,"cmd":"app_version","args":{"x":"\udc00"}})", bad_line_of(10)},
      {"a high surrogate before a plain escape", R"({"id":11,"cmd":"app_version","args":{"x":"\ud800\u0041"}})",
       bad_line_of(11)},
  };
  const std::string probe = R"({"id":"probe","cmd":"no_such_command"})";
  const nlohmann::json probe_answer = {{"id", "probe"}, {"err", "Command no_such_command not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HarnessRun run = run_harness(probe + "\n" + c.line + (c.last ? "" : "\n" + probe + "\n"));
    EXPECT_EQ(run.status, 0);
    std::vector<nlohmann::json> expected = {probe_answer, c.answer};
    if (!c.last) expected.push_back(probe_answer);
    // Commands off the event loop may answer after the line that follows them.
    std::vector<nlohmann::json> got = run.lines;
    for (auto* list : {&expected, &got}) std::sort(list->begin(), list->end());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
