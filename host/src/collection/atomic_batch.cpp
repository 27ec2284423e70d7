#include "collection/atomic_batch.h"

#include <system_error>

#include "collection/db_names.h"
#include "lib/args.h"
#include "lib/sqlite.h"

namespace qv {

Result<std::vector<AtomicStatement>> parse_atomic_statements(const Json& statements) {
  if (!statements.is_array()) return fail("invalid type: " + describe_json_type(statements) + ", expected a sequence");
  std::vector<AtomicStatement> out;
  out.reserve(statements.size());
  for (const auto& item : statements) {
    if (!item.is_object()) return fail("invalid type: " + describe_json_type(item) + ", expected struct AtomicStatement");
    auto sql = item.find("sql");
    if (sql == item.end()) return fail("missing field `sql`");
    if (!sql->is_string()) return fail("invalid type: " + describe_json_type(*sql) + ", expected a string");
    auto params = item.find("params");
    if (params == item.end()) return fail("missing field `params`");
    if (!params->is_array()) return fail("invalid type: " + describe_json_type(*params) + ", expected a sequence");
    bool require = false;
    if (auto rc = item.find("requireChanges"); rc != item.end() && !rc->is_null()) {
      if (!rc->is_boolean()) return fail("invalid type: " + describe_json_type(*rc) + ", expected a boolean");
      require = rc->get<bool>();
    }
    out.push_back(AtomicStatement{sql->get<std::string>(), *params, require});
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
  if (auto st = conn->exec("BEGIN IMMEDIATE"); !st) return fail("atomic-unavailable: begin: " + st.error());

  auto run = [&]() -> Status {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const auto& s = statements[i];
      const std::string where = "atomic-sql: statement " + std::to_string(i) + ": ";
      auto stmt = conn->prepare(s.sql);
      if (!stmt) return fail(where + stmt.error());
      if (auto st = stmt->bind_json_params(s.params); !st) return fail(where + st.error());
      // Drain any rows (a RETURNING clause) so the statement completes.
      for (;;) {
        auto row = stmt->step();
        if (!row) return fail(where + row.error());
        if (!*row) break;
      }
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
