// FSRS-6 fitting and retention search, timed and judged against the
// reference optimizer (npm @open-spaced-repetition/binding, run by Node from
// host/bench/reference). The review histories are simulated from known
// weights; the reference fits the same training items, and its own
// evaluation judges both weight sets on held-out cards. Prints figures only.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/scheduling/review_history.h"
#include "lib/json.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_optimizer.h"
#include "scheduling/fsrs_training_set.h"
#include "scheduling/optimal_retention.h"
#include "scheduling/simulator_history.h"

namespace fs = std::filesystem;
using namespace qv::fsrs;

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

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
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

std::size_t card_count(const std::vector<ReviewLogRow>& rows) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) n += i == 0 || rows[i].item_id != rows[i - 1].item_id;
  return n;
}

// The reference's folder beside this source file, else beside the build.
fs::path reference_dir() {
  const fs::path here = fs::path(__FILE__).parent_path() / "reference";
  if (fs::exists(here / "fsrs_reference.mjs")) return here;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().parent_path() / "host" / "bench" / "reference";
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main() {
  const bool short_term = true;
  std::printf("FSRS-6 optimizer bench (simulated histories, same-day steps on)\n");

  const auto t_gen = std::chrono::steady_clock::now();
  const auto train_rows = fixtures::simulate_review_history({.cards = 24000, .days = 730, .seed = 101});
  const auto test_rows = fixtures::simulate_review_history({.cards = 6000, .days = 730, .seed = 202});
  const auto train = build_fsrs_items(train_rows);
  const auto test = build_fsrs_items(test_rows);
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
  const TrainingSet held_out(test);
  std::printf("ours: fit %.0f ms (%.0f ms of processor time, %.1f cores on average)\n", our_ms, our_cpu_ms,
              our_cpu_ms / our_ms);
  std::printf("ours: held-out log loss by our model %.5f (true weights %.5f, defaults %.5f)\n",
              held_out.mean_loss(*fitted, short_term), held_out.mean_loss(fixtures::kTrueWeights, short_term),
              held_out.mean_loss(kDefaultWeights, short_term));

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
  if (!fs::exists(dir / "node_modules" / "@open-spaced-repetition" / "binding")) {
    std::printf("reference unavailable: %s has no node_modules (run scripts/setup.sh); our figures only\n",
                dir.c_str());
    return 0;
  }
  const fs::path work = fs::temp_directory_path() / ("qv-fsrs-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path dataset = work / "dataset.json", result = work / "result.json";
  {
    qv::Json d = {{"enableShortTerm", short_term}, {"train", flat_items(train)}, {"test", flat_items(test)}};
    d["ours"] = qv::Json(std::vector<double>(fitted->begin(), fitted->end()));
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
    r = qv::Json::parse(text.str(), nullptr, false);
  }
  fs::remove_all(work);
  if (rc != 0 || r.is_discarded()) {
    std::printf("reference could not run (exit %d); our figures only\n", rc);
    return 0;
  }

  const double ref_ms = r["fitMs"].get<double>();
  const double ref_cpu_ms = r.value("fitCpuMs", 0.0);
  const double our_loss = r["ours"]["logLoss"].get<double>(), ref_loss = r["reference"]["logLoss"].get<double>();
  std::printf("\njudged by the reference's evaluate on the held-out items:\n");
  std::printf("  %-10s %12s %12s %12s\n", "", "fit ms", "log loss", "RMSE(bins)");
  std::printf("  %-10s %12.0f %12.5f %12.5f\n", "ours", our_ms, our_loss, r["ours"]["rmseBins"].get<double>());
  std::printf("  %-10s %12.0f %12.5f %12.5f\n", "reference", ref_ms, ref_loss,
              r["reference"]["rmseBins"].get<double>());
  std::printf("  reference fit: %.0f ms of processor time, %.1f cores on average\n", ref_cpu_ms, ref_cpu_ms / ref_ms);
  std::printf("  log loss ours/reference %.4f (goal <= 1.005); fit speed-up %.1fx (goal >= 3x)\n", our_loss / ref_loss,
              ref_ms / our_ms);
  std::printf("  reference weights:");
  for (const auto& w : r["weights"]) std::printf(" %.4f", w.get<double>());
  std::printf("\n  our weights:      ");
  for (double w : *fitted) std::printf(" %.4f", w);
  std::printf("\n");
  return 0;
}
