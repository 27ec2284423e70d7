#pragma once
// The review history read by the host straight from a collection, for the
// FSRS commands: every review with elapsed days, per card in time order, as
// the covering index on (item_id, review, ...) holds them, so that no row
// travels to the page and back and nothing needs sorting. The rows and their
// order are those the page would hand over, so both give the same results.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"
#include "lib/sqlite.h"
#include "scheduling/fsrs_training_set.h"
#include "scheduling/review_log_rows.h"
#include "scheduling/simulator_history.h"

namespace qv::fsrs {

inline constexpr const char* kOptimizerRowsSql =
    "SELECT item_id, rating, elapsed_days, review, state, duration FROM review_log "
    "WHERE elapsed_days IS NOT NULL ORDER BY item_id, review";

// Calls `visit` with each row in order; the row is reused between calls. A
// value of a type the page could not have handed over fails the read with
// "Unreadable review log: <column> of row <n> is <type>, expected <type>".
Status each_review_log_row(sql::Connection& db, const std::function<void(const ReviewLogRow&)>& visit);

// What the fit needs: how many rows there are and their training items, packed.
struct LogTrainingSet {
  std::size_t rows = 0;
  TrainingSet set;
};
Result<LogTrainingSet> read_training_set(sql::Connection& db);

// The same in its two steps, which a benchmark times apart: the reviews read
// in a few ranges of cards at once, then packed in order.
struct LogRange {
  std::vector<FsrsReview> reviews;
  std::vector<std::size_t> card_end;  // card i spans reviews [card_end[i-1], card_end[i])
  std::size_t rows = 0;
  Status status;
  std::optional<std::string> unreadable;  // the cause, when a row could not be read
};
Result<std::vector<LogRange>> read_log_ranges(sql::Connection& db);
Result<LogTrainingSet> pack_log_ranges(std::vector<LogRange> ranges);

// What the retention search needs: how many rows and training items there
// are and the simulator history.
struct LogSimulatorHistory {
  std::size_t rows = 0;
  std::size_t items = 0;
  std::vector<SimulatorEntry> history;
};
Result<LogSimulatorHistory> read_simulator_history(sql::Connection& db);

}  // namespace qv::fsrs
