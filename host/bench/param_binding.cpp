// Binding $n parameters: a VALUES-joined UPDATE of rows of three parameters,
// prepared and bound through the shared statement layer (each $n prepared as
// ?n, bound by index) against the same text prepared as given and bound by
// looking up each parameter's name, as the layer did before. Prints figures
// and ratios; never fails. QV_BENCH_FULL=0 leaves out the largest size.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/sqlite.h"

using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double prepare_ms = 0;
  double bind_ms = 0;
};

// The former binding: map each index to its name, then the name to its number.
qv::Status bind_by_name(qv::sql::Statement& stmt, const qv::Json& params) {
  const int parameters = sqlite3_bind_parameter_count(stmt.get());
  for (int i = 1; i <= parameters; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt.get(), i);
    const std::size_t n = std::strtoull(name + 1, nullptr, 10);
    if (n == 0 || n > params.size()) continue;
    if (auto st = stmt.bind_json(i, params[n - 1]); !st) return st;
  }
  return {};
}

Figures run(qv::sql::Connection& conn, const std::string& sql, const qv::Json& params, bool by_name) {
  std::vector<double> prepare, bind;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    qv::sql::Statement stmt;
    if (by_name) {
      sqlite3_stmt* raw = nullptr;
      sqlite3_prepare_v2(conn.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
      stmt = qv::sql::Statement(raw);
    } else {
      auto prepared = conn.prepare(sql);
      if (!prepared) {
        std::fprintf(stderr, "prepare failed: %s\n", prepared.error().c_str());
        std::exit(0);
      }
      stmt = std::move(*prepared);
    }
    prepare.push_back(ms_since(t0));
    t0 = Clock::now();
    auto st = by_name ? bind_by_name(stmt, params) : stmt.bind_json_params(params);
    bind.push_back(ms_since(t0));
    if (!st || !stmt.step()) {
      std::fprintf(stderr, "bind or step failed\n");
      std::exit(0);
    }
  }
  return {median(prepare), median(bind)};
}

}  // namespace

int main() {
  const char* full = std::getenv("QV_BENCH_FULL");
  std::vector<int> sizes = {3000, 12000};
  if (!full || std::string(full) != "0") sizes.push_back(24000);

  auto conn = qv::sql::Connection::open(":memory:", {.create = true});
  if (!conn || !conn->exec("CREATE TABLE items (id TEXT PRIMARY KEY, due INTEGER, stability REAL)")) return 0;
  std::printf("%-10s %-8s %12s %12s\n", "params", "path", "prepare ms", "bind ms");
  for (int n : sizes) {
    const int rows = n / 3;
    (void)conn->exec("DELETE FROM items");
    (void)conn->exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
                     std::to_string(rows) + ") INSERT INTO items SELECT 'card-' || i, 0, 0 FROM k");
    std::string sql = "WITH v(id, due, stability) AS (VALUES ";
    qv::Json params = qv::Json::array();
    for (int r = 0; r < rows; ++r) {
      const int p = 3 * r;
      if (r) sql += ",";
      sql += "($" + std::to_string(p + 1) + ",$" + std::to_string(p + 2) + ",$" + std::to_string(p + 3) + ")";
      params.push_back("card-" + std::to_string(r + 1));
      params.push_back(1700000000000LL + r);
      params.push_back(2.5 + r);
    }
    sql += ") UPDATE items SET due = v.due, stability = v.stability FROM v WHERE items.id = v.id";
    const Figures before = run(*conn, sql, params, true);
    const Figures after = run(*conn, sql, params, false);
    std::printf("%-10d %-8s %12.2f %12.2f\n", n, "by name", before.prepare_ms, before.bind_ms);
    std::printf("%-10d %-8s %12.2f %12.2f   (bind %.0fx faster, prepare+bind %.1fx)\n", n, "by index",
                after.prepare_ms, after.bind_ms, before.bind_ms / std::max(after.bind_ms, 1e-3),
                (before.prepare_ms + before.bind_ms) / std::max(after.prepare_ms + after.bind_ms, 1e-3));
  }
  return 0;
}
