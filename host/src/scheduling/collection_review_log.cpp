#include "scheduling/collection_review_log.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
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

namespace {

// A range of item_id: from `lo` (inclusive) up to `hi` (exclusive); empty
// text means open at that end.
struct ItemRange {
  std::string lo, hi;
};

// How reading a range ended: the cause of an unreadable row is kept apart,
// so that the row can be numbered across ranges.
struct RangeOutcome {
  Status status;
  std::optional<std::string> unreadable;
};

std::string unreadable_text(const std::string& cause, std::size_t row) {
  return "Unreadable review log: " + cause + " in row " + std::to_string(row);
}

// Reads the rows of `range` in order; `rows` counts those read whole.
RangeOutcome each_row_in(sql::Connection& db, const ItemRange& range, std::size_t& rows,
                         const std::function<void(const ReviewLogRow&)>& visit) {
  std::string query = kOptimizerRowsSql;
  const std::string where = "WHERE elapsed_days IS NOT NULL";
  std::string bounds;
  if (!range.lo.empty()) bounds += " AND item_id >= $1";
  if (!range.hi.empty()) bounds += " AND item_id < $2";
  query.insert(query.find(where) + where.size(), bounds);
  auto stmt = db.prepare(query);
  if (!stmt) return {fail("read review log: " + stmt.error()), std::nullopt};
  if (!range.lo.empty())
    if (auto st = stmt->bind_text(1, range.lo); !st) return {st, std::nullopt};
  if (!range.hi.empty())
    if (auto st = stmt->bind_text(2, range.hi); !st) return {st, std::nullopt};
  ReviewLogRow row;
  for (;;) {
    auto more = stmt->step();
    if (!more) return {fail("read review log: " + more.error()), std::nullopt};
    if (!*more) return {};
    if (auto cause = read_row(stmt->get(), row)) return {fail(*cause), cause};
    visit(row);
    ++rows;
  }
}

// Ranges that split the log into about `parts` equal shares, cut between
// the ids of the collection's items (every review belongs to one); a
// single range when there are too few items to be worth it.
Result<std::vector<ItemRange>> item_ranges(sql::Connection& db, std::size_t parts) {
  constexpr std::size_t kItemsPerRange = 256;
  std::vector<std::string> ids;
  {
    auto stmt = db.prepare("SELECT id FROM items ORDER BY id");
    if (!stmt) return fail("read review log: " + stmt.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail("read review log: " + more.error());
      if (!*more) break;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
      if (text) ids.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0)));
    }
  }
  parts = std::clamp<std::size_t>(ids.size() / kItemsPerRange, 1, parts);
  std::vector<ItemRange> ranges(parts);
  for (std::size_t i = 1; i < parts; ++i) {
    std::string cut = ids[ids.size() * i / parts];
    if (cut.empty() || cut <= ranges[i - 1].lo) return std::vector<ItemRange>(1);  // not strictly rising
    ranges[i - 1].hi = cut;
    ranges[i].lo = std::move(cut);
  }
  return ranges;
}

// The reviews of a range's cards, one card after another.
void read_cards(const std::filesystem::path& file, const ItemRange& range, LogRange& out) {
  auto db = sql::Connection::open(file, sql::OpenOptions{.read_only = true, .busy_timeout_ms = 5000});
  if (!db) {
    out.status = fail("read review log: " + db.error());
    return;
  }
  CardBoundary boundary;
  RangeOutcome outcome = each_row_in(*db, range, out.rows, [&](const ReviewLogRow& row) {
    const bool first = boundary.starts_card(row);
    if (first && !out.reviews.empty()) out.card_end.push_back(out.reviews.size());
    out.reviews.push_back(to_fsrs_review(row, first));
  });
  out.status = std::move(outcome.status);
  out.unreadable = std::move(outcome.unreadable);
  if (!out.reviews.empty()) out.card_end.push_back(out.reviews.size());
}

}  // namespace

Status each_review_log_row(sql::Connection& db, const std::function<void(const ReviewLogRow&)>& visit) {
  std::size_t rows = 0;
  RangeOutcome outcome = each_row_in(db, ItemRange{}, rows, visit);
  if (outcome.unreadable) return fail(unreadable_text(*outcome.unreadable, rows));
  return outcome.status;
}

Result<std::vector<LogRange>> read_log_ranges(sql::Connection& db) {
  // A large log is read in a few ranges at once, each on a connection of its
  // own; a card never spans two ranges, so packing the ranges' cards in order
  // gives the set one read in order would.
  constexpr std::size_t kRanges = 8;
  const char* name = sqlite3_db_filename(db.get(), "main");
  if (!name || !*name) return fail("read review log: the collection has no file");
  auto ranges = item_ranges(db, kRanges);
  if (!ranges) return ranges.failure();
  std::vector<LogRange> read(ranges->size());
  tbb::parallel_for(std::size_t{0}, ranges->size(),
                    [&](std::size_t i) { read_cards(std::filesystem::path(name), (*ranges)[i], read[i]); });
  return read;
}

Result<LogTrainingSet> read_training_set(sql::Connection& db) {
  auto read = read_log_ranges(db);
  if (!read) return read.failure();
  return pack_log_ranges(std::move(*read));
}

Result<LogTrainingSet> pack_log_ranges(std::vector<LogRange> read) {
  TrainingSetBuilder builder;
  std::size_t rows = 0;
  for (LogRange& part : read) {
    // Earlier ranges were read whole: a row is numbered as one read in order would.
    if (part.unreadable) return fail(unreadable_text(*part.unreadable, rows + part.rows));
    if (!part.status) return part.status.failure();
    std::size_t begin = 0;
    for (std::size_t end : part.card_end) {
      builder.add_card(std::span(part.reviews).subspan(begin, end - begin));
      begin = end;
    }
    rows += part.rows;
    std::vector<FsrsReview>().swap(part.reviews);
  }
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
