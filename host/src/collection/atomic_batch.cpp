#include "collection/atomic_batch.h"

#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "collection/db_names.h"
#include "lib/args.h"
#include "lib/sqlite.h"

namespace qv {

Result<std::vector<AtomicStatement>> parse_atomic_statements(simdjson::dom::array statements) {
  namespace dom = simdjson::dom;
  auto invalid_type = [](dom::element got, const char* expected) {
    return fail("invalid type: " + describe_element(got) + ", expected " + expected);
  };
  std::vector<AtomicStatement> out;
  for (dom::element item : statements) {
    dom::object fields;
    if (item.get(fields) != simdjson::SUCCESS) return invalid_type(item, "struct AtomicStatement");
    // Of repeated keys the last counts, as in a tree.
    std::optional<dom::element> sql, params, require;
    for (dom::key_value_pair field : fields) {
      if (field.key == "sql") sql = field.value;
      else if (field.key == "params") params = field.value;
      else if (field.key == "requireChanges") require = field.value;
    }
    AtomicStatement statement;
    std::string_view text;
    if (!sql) return fail("missing field `sql`");
    if (sql->get(text) != simdjson::SUCCESS) return invalid_type(*sql, "a string");
    statement.sql = text;
    if (!params) return fail("missing field `params`");
    if (params->get(statement.params) != simdjson::SUCCESS) return invalid_type(*params, "a sequence");
    if (require && !require->is_null() && require->get(statement.require_changes) != simdjson::SUCCESS)
      return invalid_type(*require, "a boolean");
    out.push_back(std::move(statement));
  }
  return out;
}

Status exec_atomic_batch(const std::filesystem::path& data_dir, const std::string& db_name,
                         const std::vector<AtomicStatement>& statements) {
  if (!is_allowed_db_name(db_name)) return fail("atomic-unavailable: refusing unexpected db: " + db_name);
  const auto path = data_dir / db_name;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return fail("atomic-unavailable: collection not found: " + path.string());

  auto conn = sql::Connection::open(path, sql::OpenOptions{.create = false, .busy_timeout_ms = 5000});
  if (!conn) return fail("atomic-unavailable: open: " + conn.error());
  // The page cache and memory map of the page's own connection. At SQLite's
  // default 2 MiB a bulk batch into a large collection dirties more pages
  // than fit (every card id, its full-text id and its tag rows land on
  // random pages of their indexes), so they spill into the WAL mid-transaction
  // and are read back: a 1,000-card batch then writes its pages about twice.
  // Only speed depends on it, so a refusal is no reason to stop.
  (void)conn->exec("PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456");
  if (auto st = conn->exec("BEGIN IMMEDIATE"); !st) return fail("atomic-unavailable: begin: " + st.error());

  auto run = [&]() -> Status {
    // A batch repeats a few texts many times (one insert per row of a bulk
    // write): each is prepared once, since preparing a write into a table
    // with many indexes and triggers costs more than running it. Finalized
    // when this returns, before the commit's outcome is acted on.
    std::unordered_map<std::string_view, sql::Statement> prepared;
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const auto& s = statements[i];
      const std::string where = "atomic-sql: statement " + std::to_string(i) + ": ";
      auto found = prepared.find(s.sql);
      if (found == prepared.end()) {
        auto stmt = conn->prepare(s.sql);
        if (!stmt) return fail(where + stmt.error());
        found = prepared.emplace(s.sql, std::move(*stmt)).first;
      }
      sql::Statement& stmt = found->second;
      // Parameters the array leaves out stay NULL, not the last use's values.
      sqlite3_clear_bindings(stmt.get());
      if (auto st = stmt.bind_parsed_params(s.params); !st) return fail(where + st.error());
      // Drain any rows (a RETURNING clause) so the statement completes.
      for (;;) {
        auto row = stmt.step();
        if (!row) return fail(where + row.error());
        if (!*row) break;
      }
      (void)stmt.reset();
      if (s.require_changes && sqlite3_changes64(conn->get()) == 0)
        return fail(where + "required row was not found");
    }
    if (auto st = conn->exec("COMMIT"); !st) return fail("atomic-sql: commit: " + st.error());
    return {};
  };

  Status outcome = run();
  if (!outcome) (void)conn->exec("ROLLBACK");
  return outcome;
}

}  // namespace qv
