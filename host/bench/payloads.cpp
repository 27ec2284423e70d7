// Large command arguments and answers: how fast the review log of
// optimize_fsrs is parsed (nlohmann, the former path, against simdjson, the
// dispatcher's path, in one run), what the whole request costs through
// quorvale-stdio besides the fit itself, and the harness's time and peak
// memory for a sql_select of 1,000,000 rows. Prints figures only.
// The 100 MB payloads run only when QV_BENCH_FULL=1 (scripts/bench.sh).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../tests/scheduling/review_history.h"
#include "lib/args.h"
#include "lib/json_doc.h"
#include "lib/line_reader.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_optimizer.h"

namespace fs = std::filesystem;
using namespace qv::fsrs;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The best of `runs` timings of `body`, in milliseconds.
double best_ms(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    body();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

// The arguments of optimize_fsrs as the page writes them: rows as objects
// (the former form) or as arrays of six values (the current one).
std::string reviews_args(const std::vector<ReviewLogRow>& rows, bool arrays) {
  qv::Json list = qv::Json::array();
  for (const ReviewLogRow& r : rows) {
    const qv::Json state = r.state ? qv::Json(*r.state) : qv::Json();
    const qv::Json duration = r.duration ? qv::Json(*r.duration) : qv::Json();
    if (arrays)
      list.push_back({r.item_id, r.rating, r.elapsed_days, r.review, state, duration});
    else
      list.push_back({{"item_id", r.item_id}, {"rating", r.rating}, {"elapsed_days", r.elapsed_days},
                      {"review", r.review}, {"state", state}, {"duration", duration}});
  }
  return qv::Json{{"reviews", std::move(list)}, {"enableShortTerm", true}}.dump();
}

// The harness as a child process fed one request at a time: each line is
// answered before the next is sent, since asynchronous commands may
// otherwise run out of order.
class Harness {
 public:
  Harness(const fs::path& binary, const fs::path& data_home) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const std::string env_home = "XDG_DATA_HOME=" + data_home.string();
    std::vector<char*> env = {const_cast<char*>(env_home.c_str())};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0) env.push_back(*e);
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
  }
  ~Harness() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Sends one request line and returns its answer line (events passed over).
  std::string call(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), to_);
    std::fputc('\n', to_);
    std::fflush(to_);
    for (;;) {
      char* text = nullptr;
      std::size_t cap = 0;
      const ssize_t n = ::getline(&text, &cap, from_);
      std::string answer = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
      std::free(text);
      if (n <= 0 || answer.rfind("{\"event\"", 0) != 0) return answer;
    }
  }

  // The peak resident memory of the harness so far, in bytes.
  double peak_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

void parse_throughput(const std::vector<std::size_t>& card_counts) {
  std::printf("\nargument parse throughput, MB/s (best of 3):\n");
  std::printf("  %-8s %8s %7s %9s %9s %14s %15s\n", "form", "rows", "MB", "nlohmann", "simdjson", "simdjson+rows",
              "parser reused");
  for (std::size_t cards : card_counts) {
    const auto rows = fixtures::simulate_review_history({.cards = cards, .days = 650, .seed = 7});
    for (bool arrays : {false, true}) {
      std::string text = reviews_args(rows, arrays);
      // Both transports hand the parser a line with readable padding after
      // it (the harness's line buffer, the bridge's allocation), so it is
      // parsed where it lies, without a copy.
      text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
      const std::size_t room = text.capacity();
      const double before = best_ms(3, [&] { qv::Json tree = qv::Json::parse(text); });
      // Each call parses into a parser of its own, whose memory is new.
      const double after = best_ms(3, [&] { auto doc = qv::JsonDoc::parse(text, room); });
      // For comparison: one parser used again, its memory already touched.
      simdjson::dom::parser reused;
      const simdjson::padded_string padded(text);
      const double warm = best_ms(3, [&] { auto root = reused.parse(padded); });
      std::size_t read = 0;
      const double with_rows = best_ms(3, [&] {
        auto doc = qv::JsonDoc::parse(text, room);
        const qv::Args args("optimize_fsrs",
                            std::make_shared<const qv::JsonDocValue>(qv::JsonDocValue{*doc, (*doc)->root()}));
        read = read_review_log_rows(args, "reviews")->size();
      });
      const double size = mb(text.size());
      std::printf("  %-8s %8zu %7.1f %9.0f %9.0f %14.0f %15.0f%s\n", arrays ? "arrays" : "objects", rows.size(), size,
                  size / before * 1e3, size / after * 1e3, size / with_rows * 1e3, size / warm * 1e3,
                  read == rows.size() ? "" : "  (rows lost!)");
    }
  }
}

// The steps of optimize_fsrs before its fit, in process and in order, as
// the harness takes them: the request line read from a file through the
// line reader, parsed, its rows read and its training items built.
struct Steps {
  double read = 0, parse = 0, rows = 0, items = 0;
};

Steps steps_before_fit(const fs::path& request) {
  Steps s;
  const int fd = ::open(request.c_str(), O_RDONLY);
  auto t = Clock::now();
  qv::LineReader reader(fd);
  std::string_view line;
  (void)reader.next(line);
  s.read = ms_since(t);
  t = Clock::now();
  auto doc = qv::JsonDoc::parse(line, line.size() + qv::kLinePadding);
  s.parse = ms_since(t);
  if (doc) {
    simdjson::dom::object call;
    if ((*doc)->root().get(call) == simdjson::SUCCESS) {
      t = Clock::now();
      const qv::Args args("optimize_fsrs", qv::call_member_or_empty(*doc, call, "args"));
      auto rows = read_review_log_rows(args, "reviews");
      s.rows = ms_since(t);
      t = Clock::now();
      if (rows) auto items = build_fsrs_items(*rows);
      s.items = ms_since(t);
    }
  }
  ::close(fd);
  return s;
}

void optimize_through_harness(const fs::path& work, const fs::path& binary) {
  const auto rows = fixtures::simulate_review_history({.cards = 20000, .days = 650, .seed = 7});
  std::printf("\noptimize_fsrs through quorvale-stdio, %zu rows (a fresh harness per request):\n", rows.size());
  // The fit alone, in process, on the same items.
  const auto items = build_fsrs_items(rows);
  qv::Result<Weights> fitted = qv::fail("not run");
  const double fit_ms = best_ms(1, [&] { fitted = fit_parameters(items, {.enable_short_term = true}); });
  std::string ours = "[";
  if (fitted) {
    for (std::size_t i = 0; i < fitted->size(); ++i) {
      char buf[32];
      ours += (i ? "," : "") + std::string(buf, std::to_chars(buf, buf + sizeof buf, float((*fitted)[i])).ptr);
    }
  }
  ours += "]";
  for (bool arrays : {false, true}) {
    const std::string args = reviews_args(rows, arrays);
    const std::string request = R"({"id":1,"cmd":"optimize_fsrs","args":)" + args + "}";
    Harness harness(binary, work);
    const auto t0 = Clock::now();
    const std::string answer = harness.call(request);
    const double total_ms = ms_since(t0);
    const qv::Json reply = qv::Json::parse(answer, nullptr, false);
    const bool same =
        !reply.is_discarded() && reply.contains("ok") && reply["ok"].dump() == qv::Json::parse(ours).dump();
    const double peak = harness.peak_bytes();
    std::printf("  %-7s %5.1f MB: answered in %4.0f ms, peak %4.0f MB (%.1fx the request), weights %s\n",
                arrays ? "arrays" : "objects", mb(args.size()), total_ms, mb(peak),
                peak / static_cast<double>(args.size()), same ? "identical to the in-process fit" : "DIFFER");
    if (!same) std::printf("    answer: %.300s\n", answer.c_str());
    const fs::path file = work / "request.jsonl";
    std::ofstream(file) << request << "\n";
    const Steps st = steps_before_fit(file);
    std::printf("          in process: read %3.0f ms, parse %3.0f ms, rows %3.0f ms (before the fit %3.0f ms), "
                "training items %3.0f ms, fit %4.0f ms\n",
                st.read, st.parse, st.rows, st.read + st.parse + st.rows, st.items, fit_ms);
  }
}

void large_select(const fs::path& work, const fs::path& binary) {
  const std::string load = R"({"id":1,"cmd":"sql_load","args":{"db":"sqlite:collection.db"}})";
  {
    Harness harness(binary, work);
    harness.call(load);
    harness.call(
        R"J({"id":2,"cmd":"sql_execute","args":{"db":"sqlite:collection.db","query":"CREATE TABLE rows(id INTEGER PRIMARY KEY, item_id TEXT, rating INTEGER, elapsed_days REAL, review INTEGER, state TEXT, duration INTEGER)"}})J");
    harness.call(
        R"J({"id":3,"cmd":"sql_execute","args":{"db":"sqlite:collection.db","query":"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000) INSERT INTO rows(item_id, rating, elapsed_days, review, state, duration) SELECT lower(hex(randomblob(16))), 1 + x % 4, x % 90, 1700000000000 + x * 60000, 'review', 1500 + x % 60000 FROM n"}})J");
  }
  Harness harness(binary, work);
  harness.call(load);
  const double before = harness.peak_bytes();
  const auto t0 = Clock::now();
  const std::string answer = harness.call(
      R"({"id":2,"cmd":"sql_select","args":{"db":"sqlite:collection.db","query":"SELECT item_id, rating, elapsed_days, review, state, duration FROM rows ORDER BY item_id"}})");
  const double total_ms = ms_since(t0);
  const double grown = harness.peak_bytes() - before;
  std::printf("\nsql_select of 1,000,000 rows through quorvale-stdio: %.0f ms, answer %.0f MB, harness peak grew "
              "by %.0f MB (%.2fx the answer)\n",
              total_ms, mb(answer.size()), mb(grown), grown / static_cast<double>(answer.size()));
}
fs::path harness_path() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / "quorvale-stdio";
}

}  // namespace

int main() {
  const char* full = std::getenv("QV_BENCH_FULL");
  const bool small = !full || std::string(full) != "1";
  std::printf("payloads bench: command arguments and answers of many megabytes\n");
  parse_throughput(small ? std::vector<std::size_t>{17000} : std::vector<std::size_t>{17000, 68000});
  const fs::path harness = harness_path();
  if (!fs::exists(harness)) {
    std::printf("\nno quorvale-stdio beside this bench; harness figures skipped\n");
    return 0;
  }
  const fs::path work = fs::temp_directory_path() / ("qv-payload-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  optimize_through_harness(work, harness);
  large_select(work, harness);
  fs::remove_all(work);
  return 0;
}
