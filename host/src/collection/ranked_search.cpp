#include "collection/ranked_search.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "platform/sql_facility.h"

namespace qv {

namespace {

// Beyond this share of the table's rows, one sweep of the size table costs
// less than looking each match up (about 100,000 rows swept in the time of
// 17,000 lookups).
constexpr std::int64_t kSweepShare = 6;

// What the one pass over the matches gathers: the table's figures that bm25
// reads at its first row, and each match's rowid and phrase counts.
struct MatchPass {
  int phrases = -1;  // unknown until the first match
  int columns = 0;
  sqlite3_int64 table_rows = 0;
  sqlite3_int64 table_tokens = 0;
  std::vector<double> idf;  // per phrase; a one-phrase query's comes after the pass
  std::vector<std::int64_t> rowids;
  std::vector<double> freqs;  // `phrases` counts per match
};

int count_hit(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
  ++*static_cast<sqlite3_int64*>(hits);
  return SQLITE_OK;
}

// bm25's inverse document frequency, with its floor for a phrase in more
// than half the rows.
double phrase_idf(std::int64_t rows, std::int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  if (idf <= 0.0) idf = 1e-6;
  return idf;
}

int start_pass(const Fts5ExtensionApi* api, Fts5Context* fts, MatchPass& pass) {
  pass.phrases = api->xPhraseCount(fts);
  pass.columns = api->xColumnCount(fts);
  int rc = api->xRowCount(fts, &pass.table_rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &pass.table_tokens);
  // A one-phrase query matches exactly the rows that hold its phrase, so its
  // hit count is the number of matches, known after the pass; a query of
  // several phrases counts each one as bm25 does.
  if (pass.phrases > 1) {
    for (int i = 0; rc == SQLITE_OK && i < pass.phrases; ++i) {
      sqlite3_int64 hits = 0;
      rc = api->xQueryPhrase(fts, i, &hits, count_hit);
      if (rc == SQLITE_OK) pass.idf.push_back(phrase_idf(pass.table_rows, hits));
    }
  }
  return rc;
}

// The auxiliary function of the pass: records the row's rowid and how often
// each phrase occurs in it, as bm25 counts them.
void gather_match(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  auto& pass = *static_cast<MatchPass*>(api->xUserData(fts));
  int rc = pass.phrases < 0 ? start_pass(api, fts, pass) : SQLITE_OK;
  int instances = 0;
  if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);
  const std::size_t base = pass.freqs.size();
  pass.freqs.resize(base + static_cast<std::size_t>(pass.phrases), 0.0);
  for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
    int phrase = 0, column = 0, offset = 0;
    rc = api->xInst(fts, i, &phrase, &column, &offset);
    if (rc == SQLITE_OK) pass.freqs[base + static_cast<std::size_t>(phrase)] += 1.0;
  }
  pass.rowids.push_back(api->xRowid(fts));
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  sqlite3_result_null(ctx);
}

Result<fts5_api*> fts5_of(sql::Connection& db) {
  fts5_api* api = nullptr;
  auto stmt = db.prepare("SELECT fts5(?1)");
  if (!stmt) return stmt.failure();
  sqlite3_bind_pointer(stmt->get(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  if (auto row = stmt->step(); !row) return row.failure();
  if (api == nullptr || api->iVersion < 2) return fail("full-text search is not available");
  return api;
}

Status run_pass(sql::Connection& db, const std::string& table, const std::string& match, MatchPass& pass) {
  auto api = fts5_of(db);
  if (!api) return api.failure();
  if ((*api)->xCreateFunction(*api, "qv_gather_match", &pass, gather_match, nullptr) != SQLITE_OK)
    return fail(db.last_error());
  auto stmt =
      db.prepare("SELECT qv_gather_match(\"" + table + "\") FROM \"" + table + "\" WHERE \"" + table + "\" MATCH ?1");
  if (!stmt) return stmt.failure();
  if (auto st = stmt->bind_text(1, match); !st) return st;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return {};
  }
}

// A row's size in tokens from its size record: one varint per column, summed
// as FTS5 sums them; nothing when the record does not hold exactly that.
std::optional<int> record_tokens(const unsigned char* p, int n, int columns) {
  int at = 0;
  int total = 0;
  for (int c = 0; c < columns; ++c) {
    std::uint64_t v = 0;
    int i = 0;
    for (;; ++i) {
      if (at + i >= n) return std::nullopt;
      const unsigned char byte = p[at + i];
      if (i == 8) {
        v = (v << 8) | byte;
        break;
      }
      v = (v << 7) | (byte & 0x7f);
      if (!(byte & 0x80)) break;
    }
    at += i + 1;
    total += static_cast<int>(static_cast<std::uint32_t>(v));
  }
  if (at != n) return std::nullopt;
  return total;
}

Failure damaged() { return fail(sqlite3_errstr(SQLITE_CORRUPT)); }

std::optional<int> column_tokens(sqlite3_stmt* s, int column, int columns) {
  const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(s, column));
  return record_tokens(blob, sqlite3_column_bytes(s, column), columns);
}

// Each match's size in tokens, in the order of `pass.rowids`.
Result<std::vector<int>> match_sizes(sql::Connection& db, const std::string& table, const MatchPass& pass) {
  const std::size_t n = pass.rowids.size();
  std::vector<int> sizes(n);
  const std::string sizes_table = "\"" + table + "_docsize\"";
  if (static_cast<std::int64_t>(n) * kSweepShare < pass.table_rows) {
    auto stmt = db.prepare("SELECT sz FROM " + sizes_table + " WHERE id = ?1");
    if (!stmt) return stmt.failure();
    for (std::size_t i = 0; i < n; ++i) {
      if (auto st = stmt->bind_int(1, pass.rowids[i]); !st) return st.failure();
      auto row = stmt->step();
      if (!row) return row.failure();
      if (!*row) return damaged();
      auto tokens = column_tokens(stmt->get(), 0, pass.columns);
      if (!tokens) return damaged();
      sizes[i] = *tokens;
      if (auto st = stmt->reset(); !st) return st.failure();
    }
    return sizes;
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!std::is_sorted(pass.rowids.begin(), pass.rowids.end()))
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return pass.rowids[a] < pass.rowids[b]; });
  auto stmt = db.prepare("SELECT id, sz FROM " + sizes_table + " WHERE id >= ?1 ORDER BY id");
  if (!stmt) return stmt.failure();
  if (auto st = stmt->bind_int(1, pass.rowids[order.front()]); !st) return st.failure();
  for (std::size_t k = 0; k < n;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return damaged();
    const std::int64_t id = sqlite3_column_int64(stmt->get(), 0);
    const std::int64_t want = pass.rowids[order[k]];
    if (id < want) continue;
    if (id > want) return damaged();
    auto tokens = column_tokens(stmt->get(), 1, pass.columns);
    if (!tokens) return damaged();
    for (; k < n && pass.rowids[order[k]] == id; ++k) sizes[order[k]] = *tokens;
  }
  return sizes;
}

// bm25 of one match, term for term as FTS5 computes it.
double bm25_score(const double* freqs, const std::vector<double>& idf, double tokens, double avgdl) {
  const double k1 = 1.2;
  const double b = 0.75;
  double score = 0.0;
  for (std::size_t i = 0; i < idf.size(); ++i) {
    score += idf[i] * ((freqs[i] * (k1 + 1.0)) / (freqs[i] + k1 * (1 - b + b * tokens / avgdl)));
  }
  return -1.0 * score;
}

}  // namespace

Result<std::vector<std::int64_t>> best_full_text_matches(sql::Connection& db, const std::string& table,
                                                         const std::string& match, std::size_t limit) {
  MatchPass pass;
  if (auto st = run_pass(db, table, match, pass); !st) return st.failure();
  const std::size_t n = pass.rowids.size();
  if (n == 0 || limit == 0) return std::vector<std::int64_t>{};
  if (pass.phrases == 1) pass.idf.push_back(phrase_idf(pass.table_rows, static_cast<std::int64_t>(n)));
  auto sizes = match_sizes(db, table, pass);
  if (!sizes) return sizes.failure();

  const double avgdl = static_cast<double>(pass.table_tokens) / static_cast<double>(pass.table_rows);
  const auto phrases = static_cast<std::size_t>(pass.phrases);
  std::vector<double> scores(n);
  for (std::size_t i = 0; i < n; ++i)
    scores[i] = bm25_score(&pass.freqs[i * phrases], pass.idf, static_cast<double>((*sizes)[i]), avgdl);

  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::size_t keep = std::min(limit, n);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (scores[a] != scores[b]) return scores[a] < scores[b];
                      return pass.rowids[a] < pass.rowids[b];
                    });
  std::vector<std::int64_t> best(keep);
  for (std::size_t i = 0; i < keep; ++i) best[i] = pass.rowids[order[i]];
  return best;
}

namespace {

Result<Reply> rank_topic_matches(const Args& args, HostContext& context) {
  auto db = args.string("db");
  if (!db) return db.failure();
  auto match = args.string("match");
  if (!match) return match.failure();
  auto limit = args.integer("limit");
  if (!limit) return limit.failure();
  if (*limit < 0) return args.invalid("limit", "must not be negative");
  auto facility = context.state.get<platform::SqlFacility>();
  if (!facility) return fail("database " + *db + " is not loaded");
  auto reader = facility->open_reader(*db);
  if (!reader) return reader.failure();
  auto best = best_full_text_matches(*reader, kTopicsFtsTable, *match, static_cast<std::size_t>(*limit));
  if (!best) return best.failure();
  return Reply::of(Json(*best));
}

}  // namespace

void register_ranked_search_commands(CommandTable& table) {
  // A page query: it reads on a connection of its own and holds no other.
  table.add({"rank_topic_matches", CommandKind::Query, rank_topic_matches});
}

}  // namespace qv
