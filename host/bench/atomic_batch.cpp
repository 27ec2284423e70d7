// Host spine figures: a grade-shaped atomic batch through the dispatcher
// against the same transaction on a raw sqlite3 connection, and a 10,000-row
// select through the SQL facility against raw stepping of the same rows.
// Prints figures and ratios; never fails.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/json_doc.h"
#include "lib/program_host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes its own copy, so the caller's samples keep their order. The list must not be empty. With 5
// samples it picks index 2 and with 7 index 3; an even count gives the upper of the two middle
// values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Any SQL error ends the process with status 0, so a broken setup shows on stderr but does not
// fail the command that ran the bench. raw_grade also sends its BEGIN and COMMIT through here.
void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", err ? err : "?");
    std::exit(0);
  }
}

// SQLite treats $1 as a parameter name and numbers names by first appearance. The bind positions
// in raw_grade match the digits only because the placeholders appear in rising order, so keep that
// order when editing either statement.
const char* kUpdate =
    "UPDATE items SET due = $1, stability = $2, difficulty = $3, state = $4, reps = reps + 1, "
    "last_review = $5, modified = $6 WHERE id = $7";
const char* kInsert =
    "INSERT INTO review_log (id, item_id, rating, state, due, stability, difficulty, elapsed_days, "
    "review, duration) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";

// WAL mode is stored in the database file, so connections opened later get it without asking. The
// inserts share one transaction, which avoids a commit for each of the 10,000 rows.
void make_collection(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  exec(db, "PRAGMA journal_mode = WAL");
  exec(db,
       "CREATE TABLE items (id TEXT PRIMARY KEY, fields TEXT NOT NULL, due INTEGER, stability REAL, "
       "difficulty REAL, state INTEGER, reps INTEGER NOT NULL DEFAULT 0, lapses INTEGER NOT NULL DEFAULT 0, "
       "last_review INTEGER, created INTEGER, modified INTEGER, deck_id TEXT)");
  exec(db,
       "CREATE TABLE review_log (id TEXT PRIMARY KEY, item_id TEXT NOT NULL REFERENCES items(id) ON DELETE "
       "CASCADE, rating INTEGER, state INTEGER, due INTEGER, stability REAL, difficulty REAL, elapsed_days "
       "REAL, review INTEGER, duration INTEGER)");
  exec(db, "CREATE INDEX idx_review_log_item ON review_log(item_id)");
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  // ?3 is bound once and fills due, last_review, created and modified alike. Values are given by
  // position, so they must follow the column order of CREATE TABLE items.
  sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?1, ?2, ?3, 2.5, 5.1, 2, 3, 0, ?3, ?3, ?3, NULL)", -1, &st,
                     nullptr);
  for (int i = 0; i < 10000; ++i) {
    std::string id = "card-" + std::to_string(i);
    std::string fields = R"({"front":"What is the capital of country number )" + std::to_string(i) +
                         R"(?","back":"A city with a long and well documented history."})";
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because both strings die at the
    // end of each pass.
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, fields.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 3, 1700000000000LL + i);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

// The page's request line for one grade, as the harness or web view delivers it.
std::string grade_request(int n) {
  // The card number wraps at the 10,000 rows made above: n = 12345 grades card-2345. The log id
  // keeps the whole n, because review_log's primary key would refuse a repeat. The JSON is joined
  // without escaping, which works while the SQL constants hold no quote or backslash.
  const std::string card = "card-" + std::to_string(n % 10000);
  const std::string now = std::to_string(1800000000000LL + n);
  return R"({"dbName":"collection.db","statements":[{"sql":")" + std::string(kUpdate) +
         R"(","params":[)" + now + R"(,3.2,5.0,2,)" + now + "," + now + R"(,")" + card +
         R"("],"requireChanges":true},{"sql":")" + std::string(kInsert) + R"(","params":["log-)" +
         std::to_string(n) + R"(",")" + card + R"(",3,2,)" + now + R"(,3.2,5.0,1.5,)" + now + R"(,4200]}]})";
}

// Writes the same values as grade_request, bound by hand. The "raw-" prefix keeps its log ids
// apart from the "log-" ones. Both statements are compiled anew for each grade, so a kept
// connection saves the opening cost but not the compiling.
void raw_grade(sqlite3* db, int n) {
  const std::string card = "card-" + std::to_string(n % 10000);
  const long long now = 1800000000000LL + n;
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not halfway through the transaction.
  exec(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* up = nullptr;
  sqlite3_prepare_v2(db, kUpdate, -1, &up, nullptr);
  sqlite3_bind_int64(up, 1, now);
  sqlite3_bind_double(up, 2, 3.2);
  sqlite3_bind_double(up, 3, 5.0);
  sqlite3_bind_int64(up, 4, 2);
  sqlite3_bind_int64(up, 5, now);
  sqlite3_bind_int64(up, 6, now);
  sqlite3_bind_text(up, 7, card.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(up);
  // Stands in for requireChanges in the batch: an UPDATE that matches no id succeeds in SQLite, so
  // only the change count reveals it.
  if (sqlite3_changes(db) == 0) std::fprintf(stderr, "raw update changed nothing\n");
  sqlite3_finalize(up);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &ins, nullptr);
  const std::string id = "raw-" + std::to_string(n);
  sqlite3_bind_text(ins, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(ins, 2, card.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(ins, 3, 3);
  sqlite3_bind_int64(ins, 4, 2);
  sqlite3_bind_int64(ins, 5, now);
  sqlite3_bind_double(ins, 6, 3.2);
  sqlite3_bind_double(ins, 7, 5.0);
  sqlite3_bind_double(ins, 8, 1.5);
  sqlite3_bind_int64(ins, 9, now);
  sqlite3_bind_int64(ins, 10, 4200);
  sqlite3_step(ins);
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
}

// Foreign key checks are a setting of the connection and not of the file, so each one must turn
// them on for the log insert to pay for its check against items. NOMUTEX means a connection must
// not be used by two threads at once.
sqlite3* open_like_host(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_busy_timeout(db, 5000);
  exec(db, "PRAGMA foreign_keys = ON");
  return db;
}

// The arguments are parsed as the transports parse them and read in place.
qv::Result<qv::Reply> call(const qv::Dispatcher& d, const std::string& cmd, const std::string& args_text) {
  // Turns the callback style of dispatch into a blocking call. The lambda refers to the promise on
  // this stack, which stays valid because get() waits for the answer. The callback must run
  // exactly once: without it the wait never ends, and a second set_value throws.
  std::promise<qv::Result<qv::Reply>> done;
  auto f = done.get_future();
  auto doc = qv::JsonDoc::parse(args_text);
  // Text that does not parse is answered here and never reaches the dispatcher.
  if (!doc) return doc.failure();
  d.dispatch(cmd, std::make_shared<const qv::JsonDocValue>(qv::JsonDocValue{*doc, (*doc)->root()}),
             [&](qv::Result<qv::Reply> r) { done.set_value(std::move(r)); });
  return f.get();
}

}  // namespace

int main() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/qv-bench-spine-XXXXXX";
  if (!mkdtemp(tmpl)) return 0;
  const fs::path home = tmpl;
  // Set before the host is assembled, so that the data folder is looked up under the temporary
  // home and not in the user's own.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  const fs::path dir = home / "com.quorvale.app";
  fs::create_directories(dir);
  const fs::path file = dir / "collection.db";
  make_collection(file);

  // The pool is declared first and so destroyed last, after the dispatcher, table and context that
  // refer to it. Its pointer is put in the context before assemble_host sees it.
  qv::WorkerPool pool;
  qv::HostContext context;
  context.pool = &pool;
  qv::CommandTable table;
  qv::assemble_host(table, context);
  qv::Dispatcher dispatcher(table, context);

  // The page keeps its connection open for the program's life; with it open,
  // closing the host's short-lived connections does not checkpoint the WAL.
  call(dispatcher, "sql_load", R"({"db":"sqlite:collection.db"})");

  // The three ways take turns within each round, so a slow spell of the machine touches them all.
  // One counter serves them all: 5 x 3 x 400 = 6,000 grades, fewer than the 10,000 cards, so no
  // card is graded twice and no log id repeats.
  const int rounds = 5, per_round = 400;
  std::vector<double> ours, raw_fresh, raw_kept;
  int n = 0;
  sqlite3* kept = open_like_host(file);
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < per_round; ++i) {
      auto res = call(dispatcher, "exec_atomic_batch", grade_request(n++));
      if (!res) std::fprintf(stderr, "batch failed: %s\n", res.error().c_str());
    }
    auto t1 = Clock::now();
    for (int i = 0; i < per_round; ++i) {
      // Opening and closing are timed here on purpose: this is the figure the 1.3 goal is measured
      // against.
      sqlite3* db = open_like_host(file);
      raw_grade(db, n++);
      sqlite3_close(db);
    }
    auto t2 = Clock::now();
    for (int i = 0; i < per_round; ++i) raw_grade(kept, n++);
    auto t3 = Clock::now();
    ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / per_round);
    raw_fresh.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() / per_round);
    raw_kept.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count() / per_round);
  }
  sqlite3_close(kept);
  {
    auto t0 = Clock::now();
    // An empty statement list gives the dispatcher no SQL to run, so this shows the cost of the
    // round trip itself.
    for (int i = 0; i < 2000; ++i) (void)call(dispatcher, "exec_atomic_batch", R"({"dbName":"x","statements":[]})");
    auto t1 = Clock::now();
    std::printf("  (dispatch round trip of a refused batch: %.1f us)\n",
                std::chrono::duration<double, std::micro>(t1 - t0).count() / 2000);
  }
  const double o = median(ours), rf = median(raw_fresh), rk = median(raw_kept);
  std::printf("grade batch (UPDATE requireChanges + INSERT), median of %d x %d:\n", rounds, per_round);
  std::printf("  dispatcher exec_atomic_batch : %8.1f us/batch\n", o);
  std::printf("  raw sqlite3, own connection  : %8.1f us/batch   ratio %.2f (goal <= 1.3)\n", rf, o / rf);
  std::printf("  raw sqlite3, kept connection : %8.1f us/batch   ratio %.2f (for information)\n", rk, o / rk);

  // 10,000 rows x 12 columns through the SQL facility, JSON text produced.
  const std::string select_sql =
      "SELECT id, fields, due, stability, difficulty, state, reps, lapses, last_review, created, modified, "
      "deck_id FROM items LIMIT 10000";
  // Built as a JSON object and dumped, so the SQL text is escaped properly, unlike the hand-joined
  // grade request.
  const std::string select_args = qv::Json{{"db", "sqlite:collection.db"}, {"query", select_sql}}.dump();
  std::vector<double> facility, stepping;
  std::size_t bytes = 0;
  for (int r = 0; r < 7; ++r) {
    auto t0 = Clock::now();
    auto res = call(dispatcher, "sql_select", select_args);
    auto t1 = Clock::now();
    // Keeps the size of the last answer that succeeded; a printed 0 means that none did.
    if (res) bytes = res->json.size();
    sqlite3* db = open_like_host(file);
    sqlite3_stmt* st = nullptr;
    // The raw side starts its clock after the connection is open, so compiling, stepping and
    // finalizing count but opening does not. The facility's time covers the whole call, including
    // parsing the arguments.
    auto t2 = Clock::now();
    sqlite3_prepare_v2(db, select_sql.c_str(), -1, &st, nullptr);
    // Adds up each value so that the column reads have a use. The odd test against 42 below keeps
    // the compiler from dropping the sum. Unsigned wrap-around does no harm, since the total means
    // nothing.
    std::size_t sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // The 12 must match the column list of select_sql. deck_id is NULL in these rows and falls
      // to the default case.
      for (int c = 0; c < 12; ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: sink += static_cast<std::size_t>(sqlite3_column_int64(st, c)); break;
          case SQLITE_FLOAT: sink += static_cast<std::size_t>(sqlite3_column_double(st, c)); break;
          case SQLITE_TEXT: sink += static_cast<std::size_t>(sqlite3_column_bytes(st, c)); break;
          default: break;
        }
      }
    }
    sqlite3_finalize(st);
    auto t3 = Clock::now();
    sqlite3_close(db);
    if (sink == 42) std::printf(" ");
    facility.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    stepping.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
  }
  const double f = median(facility), s = median(stepping);
  std::printf("select 10,000 rows x 12 columns, median of 7:\n");
  std::printf("  SQL facility (JSON text, %zu bytes): %7.2f ms\n", bytes, f);
  std::printf("  raw stepping                       : %7.2f ms   ratio %.2f (goal <= 3)\n", s, f / s);
  fs::remove_all(home);
  return 0;
}
