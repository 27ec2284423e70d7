#include "scheduling/collection_review_log.h"

#include <limits>
#include <string>

#include "scheduling/fsrs_items.h"

namespace qv::fsrs {

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "null";
  }
}

bool is_number(int type) { return type == SQLITE_INTEGER || type == SQLITE_FLOAT; }

// Reads the columns of the current row into `row`; the refusal's cause otherwise.
std::optional<std::string> read_row(sqlite3_stmt* s, ReviewLogRow& row) {
  static constexpr const char* kColumns[] = {"item_id", "rating", "elapsed_days", "review", "state", "duration"};
  int types[6];
  for (int i = 0; i < 6; ++i) types[i] = sqlite3_column_type(s, i);
  auto refuse = [&](int i, const char* expected) {
    return std::string(kColumns[i]) + " is " + type_name(types[i]) + ", expected " + expected;
  };

  if (types[0] != SQLITE_TEXT) return refuse(0, "text");
  row.item_id.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));

  const sqlite3_int64 rating = sqlite3_column_int64(s, 1);
  if (types[1] != SQLITE_INTEGER || rating < 0 || rating > std::numeric_limits<std::uint32_t>::max())
    return refuse(1, "an unsigned 32-bit integer");
  row.rating = static_cast<std::uint32_t>(rating);

  for (int i : {2, 3})
    if (!is_number(types[i])) return refuse(i, "a number");
  row.elapsed_days = sqlite3_column_double(s, 2);
  row.review = sqlite3_column_double(s, 3);

  if (types[4] == SQLITE_NULL) {
    row.state.reset();
  } else if (types[4] == SQLITE_TEXT) {
    // Assigned into the kept string, so that a million rows allocate nothing.
    if (!row.state) row.state.emplace();
    row.state->assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 4)),
                      static_cast<std::size_t>(sqlite3_column_bytes(s, 4)));
  } else {
    return refuse(4, "text or null");
  }

  if (types[5] == SQLITE_NULL) row.duration.reset();
  else if (is_number(types[5])) row.duration = sqlite3_column_double(s, 5);
  else return refuse(5, "a number or null");
  return std::nullopt;
}

// Follows the rows of one card after another: `starts_card` tells whether a
// row is the first of its card.
class CardBoundary {
 public:
  bool starts_card(const ReviewLogRow& row) {
    if (seen_ && row.item_id == last_) return false;
    seen_ = true;
    last_ = row.item_id;
    return true;
  }

 private:
  bool seen_ = false;
  std::string last_;
};

}  // namespace

Status each_review_log_row(sql::Connection& db, const std::function<void(const ReviewLogRow&)>& visit) {
  auto stmt = db.prepare(kOptimizerRowsSql);
  if (!stmt) return fail("read review log: " + stmt.error());
  ReviewLogRow row;
  for (std::size_t n = 0;; ++n) {
    auto more = stmt->step();
    if (!more) return fail("read review log: " + more.error());
    if (!*more) return {};
    if (auto cause = read_row(stmt->get(), row))
      return fail("Unreadable review log: " + *cause + " in row " + std::to_string(n));
    visit(row);
  }
}

Result<LogTrainingSet> read_training_set(sql::Connection& db) {
  TrainingSetBuilder builder;
  CardBoundary boundary;
  std::vector<FsrsReview> card;  // the reviews of the card being read
  std::size_t rows = 0;
  const Status read = each_review_log_row(db, [&](const ReviewLogRow& row) {
    const bool first = boundary.starts_card(row);
    if (first) {
      builder.add_card(card);
      card.clear();
    }
    card.push_back(to_fsrs_review(row, first));
    ++rows;
  });
  if (!read) return read.failure();
  builder.add_card(card);
  return LogTrainingSet{rows, std::move(builder).finish()};
}

Result<LogSimulatorHistory> read_simulator_history(sql::Connection& db) {
  LogSimulatorHistory out;
  CardBoundary boundary;
  std::uint32_t card = 0;
  const Status read = each_review_log_row(db, [&](const ReviewLogRow& row) {
    const bool first = boundary.starts_card(row);
    if (first && out.rows > 0) ++card;
    // A later review on another day closes one training item.
    if (!first && to_fsrs_review(row, false).delta_t > 0) ++out.items;
    out.history.push_back(simulator_entry(row, card));
    ++out.rows;
  });
  if (!read) return read.failure();
  // The rows come by card, then time, so the history is already in the
  // order the simulator takes.
  return out;
}

}  // namespace qv::fsrs
