// FSRS-6 fitting and retention search, timed and judged against the
// reference optimizer (npm @open-spaced-repetition/binding, run by Node from
// host/bench/reference). The review histories are simulated from known
// weights; the reference fits the same training items, and its own
// evaluation judges both weight sets on held-out cards. Prints figures only.
//
// Then "Optimize" as the host runs it on a collection, step by step (the
// log read in ranges, the packing, the fit with where its passes spent
// their time), on a quiet machine and with `stress-ng --cpu 4` beside it:
// the collection of the window's optimize bench when it is cached
// ($QV_BENCH_DATA or build/bench-data), else the simulated history written
// to a collection of its own.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/scheduling/review_history.h"
#include "lib/json.h"
#include "lib/sqlite.h"
#include "scheduling/collection_review_log.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_optimizer.h"
#include "scheduling/fsrs_training_set.h"
#include "scheduling/optimal_retention.h"
#include "scheduling/simulator_history.h"

namespace fs = std::filesystem;
using namespace qv::fsrs;

namespace {

// Uses the steady clock, so a change of the system time during a long fit cannot distort the
// figure.
double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Each item becomes one flat array of rating and interval in turn: reviews (3, 0) and (4, 5) give
// [3,0,4,5]. The reading script must take the numbers in pairs, in this order.
qv::Json flat_items(const std::vector<FsrsItem>& items) {
  qv::Json out = qv::Json::array();
  for (const FsrsItem& item : items) {
    qv::Json pairs = qv::Json::array();
    for (const FsrsReview& r : item) {
      pairs.push_back(r.rating);
      pairs.push_back(r.delta_t);
    }
    out.push_back(std::move(pairs));
  }
  return out;
}

// Processor time of the whole process so far, in milliseconds.
double cpu_ms() {
  // Counts user and system time of all threads, but not of child processes. Divided by elapsed
  // time it gives the average number of busy cores: 3,000 ms of processor time over 1,000 ms is
  // 3.0.
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// Counts the places where item_id changes, so rows of one card must stand together: A A B gives 2,
// but A B A would give 3. The test for i == 0 comes first and guards the look at the row before;
// an empty list gives 0.
std::size_t card_count(const std::vector<ReviewLogRow>& rows) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) n += i == 0 || rows[i].item_id != rows[i - 1].item_id;
  return n;
}

// The reference's folder beside this source file, else beside the build.
fs::path reference_dir() {
  // __FILE__ holds the path as it was given at build time, so it may not exist where the program
  // runs. The fallback assumes the program sits in a folder directly below the project root. That
  // second path is returned unchecked, and main tests for what it needs inside.
  const fs::path here = fs::path(__FILE__).parent_path() / "reference";
  if (fs::exists(here / "fsrs_reference.mjs")) return here;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().parent_path() / "host" / "bench" / "reference";
}

// Inside single quotes the shell treats nothing as special except the closing quote. Each quote in
// the text therefore closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The bits of the weights folded into one number (FNV-1a): equal figures
// across runs and builds mean bit-identical weights.
std::uint64_t weights_digest(const Weights& w) {
  // Works on the stored bits and not on the printed value, so a difference in the last place of
  // one weight changes the result. Shifting takes the bytes from lowest to highest whatever the
  // machine's byte order, and the multiplication wraps at 64 bits by design.
  std::uint64_t h = 14695981039346656037ull;
  for (double x : w) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    for (int i = 0; i < 8; ++i) h = (h ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ull;
  }
  return h;
}

// `stress-ng --cpu 4` for as long as it lives; inactive when stress-ng is missing.
class BusyCores {
 public:
  BusyCores() {
    // The timeout is a backstop: if this process dies before the destructor runs, the load still
    // ends after 900 seconds.
    char* argv[] = {const_cast<char*>("stress-ng"), const_cast<char*>("--cpu"), const_cast<char*>("4"),
                    const_cast<char*>("--timeout"), const_cast<char*>("900s"), const_cast<char*>("--quiet"), nullptr};
    // After a failed spawn the value of pid_ is unspecified, so it is set back to 0, which the
    // rest of the class reads as "nothing running".
    if (posix_spawnp(&pid_, "stress-ng", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    if (pid_) std::this_thread::sleep_for(std::chrono::seconds(1));  // let its workers start
  }
  ~BusyCores() {
    // This test matters: kill with pid 0 would signal the whole process group, this program
    // included. Waiting afterwards reaps the child, so no load is left running once the destructor
    // returns.
    if (!pid_) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // Two copies would both signal and wait for the same process id, which may belong to something
  // else by then.
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  bool active() const { return pid_ != 0; }

 private:
  pid_t pid_ = 0;
};

// The cached collection of the window's optimize bench, at this scale.
fs::path cached_collection(bool full) {
  // The file name must match exactly; a collection cached at another scale or under another name
  // is not picked up.
  const char* name = full ? "collection-t1000-c100000-r1143000-g3.db" : "collection-t200-c2000-r22860-g3.db";
  std::vector<fs::path> dirs;
  // The folder named by the environment is searched first, and an empty value counts as unset. The
  // other folder is found by climbing three levels from host/bench/reference to the project root.
  // An empty path as result means that nothing is cached.
  if (const char* d = std::getenv("QV_BENCH_DATA"); d && *d) dirs.emplace_back(d);
  dirs.push_back(reference_dir().parent_path().parent_path().parent_path() / "build" / "bench-data");
  for (const fs::path& d : dirs)
    if (fs::exists(d / name)) return d / name;
  return {};
}

// A collection holding only what the log read needs, with the rows given.
bool write_collection(const fs::path& file, const std::vector<ReviewLogRow>& rows) {
  auto db = qv::sql::Connection::open(file, {.create = true});
  if (!db) return false;
  // The script ends by opening the transaction that holds all inserts. Any early return below
  // leaves it uncommitted, and SQLite rolls it back when the connection closes.
  if (!db->exec("CREATE TABLE items (id TEXT PRIMARY KEY);"
                "CREATE TABLE review_log (id TEXT PRIMARY KEY, item_id TEXT NOT NULL, rating INTEGER NOT NULL, "
                "state TEXT, elapsed_days REAL, review INTEGER NOT NULL, duration INTEGER);"
                "CREATE INDEX idx_reviewlog_item_review ON review_log(item_id, review, rating, elapsed_days, state, "
                "duration);"
                "BEGIN;"))
    return false;
  // A card comes up once for each of its reviews, so IGNORE drops the repeats and items ends with
  // one row per card.
  auto item = db->prepare("INSERT OR IGNORE INTO items(id) VALUES(?1)");
  auto review = db->prepare(
      "INSERT INTO review_log(id, item_id, rating, state, elapsed_days, review, duration) VALUES(?1, ?2, ?3, ?4, ?5, "
      "?6, ?7)");
  if (!item || !review) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ReviewLogRow& r = rows[i];
    // The chain stops at the first bind that fails. A missing state is stored as an empty string
    // and a missing duration as 0, not as NULL. Log ids r0, r1 and so on follow the row index, so
    // they are unique.
    const bool bound = item->bind_text(1, r.item_id) && review->bind_text(1, "r" + std::to_string(i)) &&
                       review->bind_text(2, r.item_id) && review->bind_int(3, r.rating) &&
                       sqlite3_bind_text(review->get(), 4, r.state ? r.state->c_str() : "", -1, SQLITE_TRANSIENT) ==
                           SQLITE_OK &&
                       sqlite3_bind_double(review->get(), 5, r.elapsed_days) == SQLITE_OK &&
                       review->bind_int(6, static_cast<std::int64_t>(r.review)) &&
                       review->bind_int(7, static_cast<std::int64_t>(r.duration.value_or(0)));
    // Both statements are reset after each row so that they can be bound and stepped again.
    if (!bound || !item->step() || !item->reset() || !review->step() || !review->reset()) return false;
  }
  return static_cast<bool>(db->exec("COMMIT"));
}

// One "Optimize" as the host runs it on the collection, printed step by step.
void optimize_collection_once(const fs::path& file, const char* label) {
  // Opened read-only because the file may be the shared cached collection, which later runs reuse.
  // Opening it stays outside the timing.
  auto db = qv::sql::Connection::open(file, {.read_only = true});
  if (!db) {
    std::printf("  %s: cannot open %s: %s\n", label, file.c_str(), db.error().c_str());
    return;
  }
  const double cpu0 = cpu_ms();
  const auto t0 = std::chrono::steady_clock::now();
  auto ranges = read_log_ranges(*db);
  const double read_ms = ms_since(t0);
  if (!ranges) {
    std::printf("  %s: read failed: %s\n", label, ranges.error().c_str());
    return;
  }
  const auto t1 = std::chrono::steady_clock::now();
  // The ranges are moved into the packing and must not be used after this line.
  auto log = pack_log_ranges(std::move(*ranges));
  const double pack_ms = ms_since(t1);
  if (!log) {
    std::printf("  %s: pack failed: %s\n", label, log.error().c_str());
    return;
  }
  const auto t2 = std::chrono::steady_clock::now();
  // The fit fills this in through the pointer, so it must outlive the call.
  ChunkPassStats st;
  const auto fitted = fit_parameters(log->set, {.enable_short_term = true, .pass_stats = &st});
  // The total runs from before the read, so it can be slightly more than the sum of the three
  // steps. Processor time is taken over the same stretch, which makes cpu / all_ms the average
  // number of cores in use.
  const double fit_ms = ms_since(t2), all_ms = ms_since(t0), cpu = cpu_ms() - cpu0;
  if (!fitted) {
    std::printf("  %s: fit failed: %s\n", label, fitted.error().c_str());
    return;
  }
  std::printf("  %-6s all %6.0f ms = read %5.0f + pack %4.0f + fit %5.0f (%.1f cores on average); weights %016llx\n",
              label, all_ms, read_ms, pack_ms, fit_ms, cpu / all_ms,
              static_cast<unsigned long long>(weights_digest(*fitted)));
  // The division is guarded because a fit that started no helpers would otherwise divide by zero.
  std::printf("         %zu passes over %zu chunks: %.0f ms in passes (worst %.1f ms), caller waiting after the "
              "last chunk was taken %.0f ms (worst %.1f ms); %zu chunks computed again (%zu of them first); "
              "helpers: %zu, %.3f ms on average to start, %zu started after a quarter of their pass\n",
              st.passes, st.chunks, st.wall_ms, st.worst_pass_ms, st.tail_ms, st.worst_tail_ms, st.backups,
              st.backups_won, st.helpers, st.helpers ? st.helper_start_ms / st.helpers : 0.0, st.late_helpers);
}

void optimize_collection_bench(const std::vector<ReviewLogRow>& simulated) {
  const char* full_env = std::getenv("QV_BENCH_FULL");
  // Full scale is the default here: only the value "0" selects the small one, and an unset
  // variable counts as full.
  const bool full = !full_env || std::string(full_env) != "0";
  fs::path file = cached_collection(full);
  // Stays empty when a cached collection is used. The clean-up at the end tests this, so it
  // removes only a folder made here and never the cache.
  fs::path scratch;
  if (file.empty()) {
    scratch = fs::temp_directory_path() / ("qv-fsrs-collection-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    file = scratch / "collection.db";
    if (!write_collection(file, simulated)) {
      std::printf("\nOptimize on a collection: could not write %s\n", file.c_str());
      fs::remove_all(scratch);
      return;
    }
  }
  std::printf("\nOptimize on a collection, step by step (%s; %u processors)\n", file.c_str(),
              std::thread::hardware_concurrency());
  const int runs = full ? 3 : 1;
  // The quiet runs come first, before any load has been started.
  for (int i = 0; i < runs; ++i) optimize_collection_once(file, "quiet");
  {
    // The load lasts as long as this block: leaving it runs the destructor, which stops stress-ng
    // before the clean-up and before the function returns.
    BusyCores busy;
    if (!busy.active()) {
      std::printf("  stress-ng is not installed: no run on a busy machine\n");
    } else {
      for (int i = 0; i < runs; ++i) optimize_collection_once(file, "busy");
    }
  }
  if (!scratch.empty()) fs::remove_all(scratch);
}

}  // namespace

int main() {
  const bool short_term = true;
  std::printf("FSRS-6 optimizer bench (simulated histories, same-day steps on)\n");

  const auto t_gen = std::chrono::steady_clock::now();
  // Training and held-out cards come from different seeds, so the weights are judged on histories
  // they were not fitted to.
  const auto train_rows = fixtures::simulate_review_history({.cards = 24000, .days = 730, .seed = 101});
  const auto test_rows = fixtures::simulate_review_history({.cards = 6000, .days = 730, .seed = 202});
  const auto train = build_fsrs_items(train_rows);
  const auto test = build_fsrs_items(test_rows);
  // Any value turns this on, even an empty one, since only the presence of the variable is tested.
  // It comes after the simulation because the collection bench may need those rows.
  if (std::getenv("QV_FSRS_BENCH_COLLECTION_ONLY")) {
    optimize_collection_bench(train_rows);
    return 0;
  }
  std::printf("training: %zu cards, %zu reviews, %zu items; held out: %zu cards, %zu items (made in %.0f ms)\n",
              card_count(train_rows), train_rows.size(), train.size(), card_count(test_rows), test.size(),
              ms_since(t_gen));

  const auto t_fit = std::chrono::steady_clock::now();
  const double cpu_before = cpu_ms();
  const auto fitted = fit_parameters(train, {.enable_short_term = short_term});
  const double our_ms = ms_since(t_fit);
  const double our_cpu_ms = cpu_ms() - cpu_before;
  if (!fitted) {
    std::printf("our fit failed: %s\n", fitted.error().c_str());
    return 0;
  }
  // Scores three weight sets on the same cards. The weights that produced the histories show
  // roughly how low the loss can go, and the defaults show what not fitting at all would give.
  const TrainingSet held_out(test);
  std::printf("ours: fit %.0f ms (%.0f ms of processor time, %.1f cores on average)\n", our_ms, our_cpu_ms,
              our_cpu_ms / our_ms);
  std::printf("ours: held-out log loss by our model %.5f (true weights %.5f, defaults %.5f)\n",
              held_out.mean_loss(*fitted, short_term), held_out.mean_loss(fixtures::kTrueWeights, short_term),
              held_out.mean_loss(kDefaultWeights, short_term));

  // The time covers the whole path from the raw log: building the history, deriving the
  // simulator's settings from it, and the search with the weights just fitted.
  const auto t_cmrr = std::chrono::steady_clock::now();
  const auto history = simulator_history(train_rows);
  const auto config = simulator_config_from_history(history, history_day_cutoff(history));
  const auto retention = optimal_retention(config, *fitted);
  const double cmrr_ms = ms_since(t_cmrr);
  if (retention)
    std::printf("retention search: %.4f in %.0f ms\n", *retention, cmrr_ms);
  else
    std::printf("retention search failed: %s (%.0f ms)\n", retention.error().c_str(), cmrr_ms);

  // The reference, on the same items.
  const fs::path dir = reference_dir();
  // Without the installed package the reference cannot run, but the collection bench needs none of
  // it and still does.
  if (!fs::exists(dir / "node_modules" / "@open-spaced-repetition" / "binding")) {
    std::printf("reference unavailable: %s has no node_modules (run scripts/setup.sh); our figures only\n",
                dir.c_str());
    optimize_collection_bench(train_rows);
    return 0;
  }
  // The process id in the name keeps two benches running at once from overwriting each other's
  // files.
  const fs::path work = fs::temp_directory_path() / ("qv-fsrs-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path dataset = work / "dataset.json", result = work / "result.json";
  {
    qv::Json d = {{"enableShortTerm", short_term}, {"train", flat_items(train)}, {"test", flat_items(test)}};
    // Our weights travel with the items, so that one evaluation can judge both sets on the same
    // held-out cards.
    d["ours"] = qv::Json(std::vector<double>(fitted->begin(), fitted->end()));
    // The unnamed stream closes at the end of this statement, so the file is complete before node
    // opens it.
    std::ofstream(dataset) << d.dump();
  }
  const std::string cmd = "node " + shell_quote((dir / "fsrs_reference.mjs").string()) + " " +
                          shell_quote(dataset.string()) + " " + shell_quote(result.string());
  const int rc = std::system(cmd.c_str());
  qv::Json r;
  if (rc == 0) {
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, broken or empty output gives a discarded value, which the test below
    // catches along with a failed command.
    r = qv::Json::parse(text.str(), nullptr, false);
  }
  // Removed before the result is judged, so that success and failure both leave nothing behind.
  fs::remove_all(work);
  if (rc != 0 || r.is_discarded()) {
    std::printf("reference could not run (exit %d); our figures only\n", rc);
    optimize_collection_bench(train_rows);
    return 0;
  }

  // These fields must be present, or the conversion to double throws. Only fitCpuMs may be absent,
  // and it then shows as 0.
  const double ref_ms = r["fitMs"].get<double>();
  const double ref_cpu_ms = r.value("fitCpuMs", 0.0);
  const double our_loss = r["ours"]["logLoss"].get<double>(), ref_loss = r["reference"]["logLoss"].get<double>();
  std::printf("\njudged by the reference's evaluate on the held-out items:\n");
  std::printf("  %-10s %12s %12s %12s\n", "", "fit ms", "log loss", "RMSE(bins)");
  std::printf("  %-10s %12.0f %12.5f %12.5f\n", "ours", our_ms, our_loss, r["ours"]["rmseBins"].get<double>());
  std::printf("  %-10s %12.0f %12.5f %12.5f\n", "reference", ref_ms, ref_loss,
              r["reference"]["rmseBins"].get<double>());
  std::printf("  reference fit: %.0f ms of processor time, %.1f cores on average\n", ref_cpu_ms, ref_cpu_ms / ref_ms);
  // The two ratios point opposite ways. Loss is ours over the reference, so lower is better:
  // 0.3015 against 0.3000 is 1.005. Speed-up is the reference's time over ours, so higher is
  // better: 9,000 ms against 3,000 ms is 3x.
  std::printf("  log loss ours/reference %.4f (goal <= 1.005); fit speed-up %.1fx (goal >= 3x)\n", our_loss / ref_loss,
              ref_ms / our_ms);
  std::printf("  reference weights:");
  for (const auto& w : r["weights"]) std::printf(" %.4f", w.get<double>());
  std::printf("\n  our weights:      ");
  for (double w : *fitted) std::printf(" %.4f", w);
  std::printf("\n");
  optimize_collection_bench(train_rows);
  return 0;
}
