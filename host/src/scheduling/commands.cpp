#include "scheduling/commands.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/sql_facility.h"
#include "scheduling/collection_review_log.h"
#include "scheduling/fsrs_items.h"
#include "scheduling/fsrs_optimizer.h"
#include "scheduling/optimal_retention.h"
#include "scheduling/review_log_rows.h"
#include "scheduling/review_simulator.h"
#include "scheduling/simulator_history.h"

namespace qv {

namespace {

using fsrs::ReviewLogRow;

constexpr std::size_t kMinimumRows = 100;
constexpr std::size_t kMinimumItems = 50;

// The checks both commands make before computing anything.
Status enough_rows(std::size_t rows) {
  if (rows < kMinimumRows)
    return fail("Not enough review data (" + std::to_string(rows) +
                " reviews). You need at least 100 genuine reviews — keep studying and try again later.");
  return {};
}

Status enough_items(std::size_t items) {
  if (items < kMinimumItems)
    return fail("Only " + std::to_string(items) +
                " usable review samples after filtering. Review more cards across multiple days and try again.");
  return {};
}

// The training items of rows handed over, when both checks pass.
Result<std::vector<fsrs::FsrsItem>> checked_items(const std::vector<ReviewLogRow>& rows) {
  if (auto st = enough_rows(rows.size()); !st) return st.failure();
  std::vector<fsrs::FsrsItem> items = fsrs::build_fsrs_items(rows);
  if (auto st = enough_items(items.size()); !st) return st.failure();
  return items;
}

// The history comes as the `reviews` argument or, when `db` names a loaded
// collection instead, is read by the host from that collection's review log
// on a connection of its own: a large log then never crosses the bridge.
Result<std::optional<std::string>> collection_argument(const Args& args) { return args.optional_string("db"); }

Result<sql::Connection> collection_reader(const std::string& db, HostContext& context) {
  auto facility = context.state.get<platform::SqlFacility>();
  if (!facility) return fail("database " + db + " is not loaded");
  return facility->open_reader(db);
}

// Each weight as the shortest text that reads back as the same 32-bit float;
// a float that rounding pushed past the weight's range is brought back inside,
// so that the page's scheduler takes the list as it is.
std::string weights_json(const fsrs::Weights& w, bool enable_short_term) {
  const fsrs::Bounds bounds = fsrs::weight_bounds(enable_short_term);
  std::string out = "[";
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (i) out += ',';
    float f = static_cast<float>(w[i]);
    if (!std::isfinite(f)) {
      out += "null";
      continue;
    }
    if (f > bounds[i].hi) f = std::nextafter(f, -INFINITY);
    if (f < bounds[i].lo) f = std::nextafter(f, INFINITY);
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, f).ptr);
  }
  return out + "]";
}

Result<Reply> fit_reply(Result<fsrs::Weights> weights, bool short_term) {
  if (!weights) return fail("FSRS optimisation error: " + weights.error());
  return Reply{weights_json(*weights, short_term)};
}

Result<Reply> optimize_collection(const std::string& db, const Args& args, HostContext& context) {
  auto short_term = args.boolean("enableShortTerm");
  if (!short_term) return short_term.failure();
  auto reader = collection_reader(db, context);
  if (!reader) return reader.failure();
  auto log = fsrs::read_training_set(*reader);
  if (!log) return log.failure();
  *reader = sql::Connection();  // the fit needs no snapshot
  if (auto st = enough_rows(log->rows); !st) return st.failure();
  if (auto st = enough_items(log->set.item_count()); !st) return st.failure();
  return fit_reply(fsrs::fit_parameters(log->set, {.enable_short_term = *short_term}), *short_term);
}

Result<Reply> optimize_fsrs(const Args& args, HostContext& context) {
  auto db = collection_argument(args);
  if (!db) return db.failure();
  if (*db) return optimize_collection(**db, args, context);
  auto rows = fsrs::read_review_log_rows(args, "reviews");
  if (!rows) return rows.failure();
  auto short_term = args.boolean("enableShortTerm");
  if (!short_term) return short_term.failure();

  auto items = checked_items(*rows);
  // The fit needs the items only: a large review log is freed before it runs.
  std::vector<ReviewLogRow>().swap(*rows);
  if (!items) return items.failure();
  return fit_reply(fsrs::fit_parameters(*items, {.enable_short_term = *short_term}), *short_term);
}

Result<std::vector<double>> parameters_argument(const Args& args) {
  auto list = args.array("parameters");
  if (!list) return list.failure();
  std::vector<double> parameters;
  for (const Json& v : **list) {
    if (!v.is_number()) return args.wrong_type("parameters", v, "f32");
    parameters.push_back(v.get<double>());
  }
  return parameters;
}

Result<std::vector<fsrs::SimulatorEntry>> collection_history(const std::string& db, HostContext& context) {
  auto reader = collection_reader(db, context);
  if (!reader) return reader.failure();
  auto log = fsrs::read_simulator_history(*reader);
  if (!log) return log.failure();
  if (auto st = enough_rows(log->rows); !st) return st.failure();
  if (auto st = enough_items(log->items); !st) return st.failure();
  return std::move(log->history);
}

Result<std::vector<fsrs::SimulatorEntry>> rows_history(const std::vector<ReviewLogRow>& rows) {
  if (auto items = checked_items(rows); !items) return items.failure();
  return fsrs::simulator_history(rows);
}

Result<Reply> compute_optimal_retention(const Args& args, HostContext& context) {
  auto db = collection_argument(args);
  if (!db) return db.failure();
  std::vector<ReviewLogRow> rows;
  if (!*db) {
    auto given = fsrs::read_review_log_rows(args, "reviews");
    if (!given) return given.failure();
    rows = std::move(*given);
  }
  auto parameters = parameters_argument(args);
  if (!parameters) return parameters.failure();
  auto history = *db ? collection_history(**db, context) : rows_history(rows);
  if (!history) return history.failure();
  fsrs::SimulatorConfig config = fsrs::simulator_config_from_history(*history, fsrs::history_day_cutoff(*history));
  config.deck_size = 3650;
  config.learn_span = 365;
  config.new_per_day = 10;

  auto w = fsrs::to_fsrs6_weights(*parameters);
  if (!w) return fail("CMRR simulation error: " + w.error());
  // Simulate with the weights as the page's scheduler would use them.
  auto retention = fsrs::optimal_retention(config, fsrs::clip_weights(*w, true));
  if (!retention) return fail("CMRR simulation error: " + retention.error());
  if (!std::isfinite(*retention)) return fail("CMRR simulation returned a non-finite value.");
  return Reply::of(std::clamp(*retention, fsrs::kLowestRetention, fsrs::kHighestRetention));
}

}  // namespace

void register_scheduling_commands(CommandTable& table) {
  table.add({"optimize_fsrs", CommandKind::SyncOffloaded, optimize_fsrs});
  table.add({"compute_optimal_retention", CommandKind::SyncOffloaded, compute_optimal_retention});
}

}  // namespace qv
