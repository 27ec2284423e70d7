// The two diagnostics commands through the real harness: arguments, fixed
// lists, and many appends arriving at once on the worker pool.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/json.h"
#include "temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Sends the requests to one quorvale-stdio process at once (they run
// concurrently) and returns the answers by id.
std::map<int, Json> run_harness(const fs::path& data_home, const std::vector<Json>& requests) {
  // Both files sit directly in data_home, outside the diagnostics folder, so they do not disturb
  // the file counts. A second call with the same home overwrites them.
  const fs::path in = data_home / "requests.jsonl", out = data_home / "answers.jsonl";
  {
    // The inner block closes the stream, so all requests are on disk before the process starts
    // reading.
    std::ofstream f(in);
    for (const auto& r : requests) f << r.dump() << "\n";
  }
  // The single quotes keep spaces in paths intact, so the paths themselves must not contain a
  // single quote.
  std::string cmd = "XDG_DATA_HOME='" + data_home.string() + "' '" QV_STDIO_BIN "' < '" + in.string() + "' > '" +
                    out.string() + "'";
  // std::system returns once the command has ended, so the answers file is complete when it is
  // read below.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::map<int, Json> answers;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    Json a = Json::parse(line);
    // Output without an integer id is skipped. Answers may arrive in any order, so they are keyed
    // by id, and ids must be unique within a call or a later answer replaces an earlier one.
    if (a.contains("id") && a["id"].is_number_integer()) answers[a["id"].get<int>()] = a;
  }
  return answers;
}

Json append_request(int id, Json entry) {
  return Json{{"id", id}, {"cmd", "append_diagnostic_log"}, {"args", {{"entry", std::move(entry)}}}};
}

fs::path diagnostics_dir(const fs::path& data_home) { return data_home / "com.quorvale.app" / "diagnostics"; }

// getline also returns a last line that lacks its line feed, so a caller that cares about a
// cut-off end must check the last byte itself.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream f(p);
  std::string line;
  while (std::getline(f, line)) lines.push_back(line);
  return lines;
}

TEST(DiagnosticCommands, RecordsAnEntryAndReadsItBack) {
  test::TempDir home;
  auto answers = run_harness(home.path(), {append_request(1, {{"area", "storage_startup"},
                                                               {"event", "storage_startup_failure"},
                                                               {"errorKind", "TypeError"},
                                                               {"frames", {"openCollection", "bad frame!"}}})});
  // If no answer came, operator[] inserts a null value, which has no "ok" and fails here with a
  // readable message.
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
  EXPECT_TRUE(answers[1]["ok"].is_null());

  // The read needs a run of its own: requests in one run are concurrent, so it could overtake the
  // append. It also shows that the entry outlives the process.
  auto read = run_harness(home.path(), {Json{{"id", 2}, {"cmd", "read_diagnostic_log"}}});
  ASSERT_TRUE(read[2]["ok"].is_string()) << read[2].dump();
  std::string text = read[2]["ok"];
  const std::string header = "Quorvale local diagnostics (copied manually; never uploaded automatically)\n";
  ASSERT_EQ(text.rfind(header, 0), 0u) << text;
  // Everything after the header must parse as a single JSON value, so a second record would fail
  // here.
  Json record = Json::parse(text.substr(header.size()));
  EXPECT_EQ(record["affectedArea"], "storage_startup");
  // The request carries no message; this text is chosen from the event.
  EXPECT_EQ(record["message"], "Collection startup failure");
  // The frame with a space and an exclamation mark is dropped, and the other gains the "at "
  // prefix.
  EXPECT_EQ(record["stack"], "at openCollection");
  EXPECT_EQ(record["os"]["platform"], "linux");
  EXPECT_TRUE(record["timestampUtcMs"].is_number_integer());
}

TEST(DiagnosticCommands, RefusesBadEntriesAndWritesNothing) {
  test::TempDir home;
  // The four requests may run in any order. The read still has one right answer, because none of
  // the three appends may write.
  auto answers = run_harness(
      home.path(),
      {append_request(1, {{"area", "app"}, {"event", "crash"}, {"errorKind", "Error"}}),
       append_request(2, {{"event", "render_failure"}, {"errorKind", "Error"}}),
       Json{{"id", 3}, {"cmd", "append_diagnostic_log"}, {"args", Json::object()}},
       Json{{"id", 4}, {"cmd", "read_diagnostic_log"}}});
  EXPECT_EQ(answers[1]["err"], "unsupported diagnostic event");
  EXPECT_EQ(answers[2]["err"], "invalid args `entry` for command `append_diagnostic_log`: missing field `area`");
  EXPECT_EQ(answers[3]["err"],
            "invalid args `entry` for command `append_diagnostic_log`: command append_diagnostic_log missing "
            "required key entry");
  // With nothing recorded the answer is empty, without even the header line.
  EXPECT_EQ(answers[4]["ok"], "");
  EXPECT_FALSE(fs::exists(diagnostics_dir(home.path()) / "diagnostics-v2.log"));
}

TEST(DiagnosticCommands, TwoHundredConcurrentAppendsLeaveOnlyWholeJsonLines) {
  test::TempDir home;
  // Long stacks make each record about 2.4 KB, so the 200 records rotate the
  // log many times while the appends race on the worker pool.
  std::vector<Json> requests;
  for (int i = 0; i < 200; ++i) {
    Json frames = Json::array();
    // Each frame is 87 to 89 bytes long, so 24 of them make up most of the record's 2.4 KB.
    for (int k = 0; k < 24; ++k) frames.push_back("entry" + std::to_string(i) + "." + std::string(80, 'f'));
    requests.push_back(append_request(i, {{"area", "study"},
                                          {"event", "render_failure"},
                                          {"errorKind", "Error"},
                                          {"frames", frames}}));
  }
  auto answers = run_harness(home.path(), requests);
  ASSERT_EQ(answers.size(), 200u);
  for (auto& [id, a] : answers) ASSERT_TRUE(a.contains("ok")) << a.dump();

  const fs::path dir = diagnostics_dir(home.path());
  std::size_t files = 0, lines = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    ++files;
    EXPECT_LE(fs::file_size(entry.path()), 65536u) << entry.path();
    std::ifstream f(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    // A final line feed shows that the file ends on a whole record, which lines_of alone could not
    // tell.
    EXPECT_EQ(bytes.back(), '\n') << entry.path();
    for (const auto& line : lines_of(entry.path())) {
      ++lines;
      // Parsing without exceptions turns a torn line into a discarded value, so the failure can
      // name the file and show the start of the line.
      Json record = Json::parse(line, nullptr, false);
      ASSERT_FALSE(record.is_discarded()) << entry.path() << ": " << line.substr(0, 80);
      EXPECT_EQ(record["affectedArea"], "study");
      EXPECT_EQ(record["stack"].get<std::string>().substr(0, 8), "at entry");
    }
  }
  // The current file and the two rotated ones.
  EXPECT_EQ(files, 3u);
  // Three files of whole ~2.4 KB lines, each file near the limit.
  EXPECT_GT(lines, 60u);
  // A 64 KiB file holds about 27 such lines, so three keep about 81 at most, and the rest of the
  // 200 must have been dropped.
  EXPECT_LT(lines, 200u);
}

}  // namespace
}  // namespace qv
