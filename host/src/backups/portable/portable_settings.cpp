/*
 * Strips one database file in place. The triggers, views and settings tables are looked up before
 * BEGIN, so a file that cannot be read fails with no transaction to undo. All deleting then
 * happens in clean(), which stops at its first failure and leaves the rollback to its caller,
 * clean_portable_settings.
 */
#include "backups/portable/portable_settings.h"

#include <string>
#include <utility>
#include <vector>

#include "collection/local_setting_keys.h"
#include "lib/sqlite.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The name between double quotes, inner double quotes doubled.
std::string quoted_identifier(const std::string& name) {
  // Doubling keeps a quote in the name from ending the identifier early: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// NULL comes back as an empty string. The length is asked for after the text, since SQLite may
// convert the value while fetching it, and an embedded zero byte does not cut the string short.
std::string column_text(sqlite3_stmt* s, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// The list is read in full before anything is dropped, because each DROP changes the sqlite_master
// table being read here.
Result<std::vector<std::pair<std::string, std::string>>> triggers_and_views(sql::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT type, name FROM sqlite_master\n"
      "WHERE type IN ('trigger', 'view') AND name NOT LIKE 'sqlite_%'\n"
      "ORDER BY type, name");
  if (!stmt) return fail("inspect portable active schema: " + stmt.error());
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail("inspect portable active schema: " + row.error());
    if (!*row) break;
    // Checked here because column_text would turn NULL into an empty name, and the DROP would then
    // quietly match nothing.
    if (sqlite3_column_type(stmt->get(), 0) == SQLITE_NULL) return fail("read portable schema type: NULL value");
    if (sqlite3_column_type(stmt->get(), 1) == SQLITE_NULL) return fail("read portable schema name: NULL value");
    out.emplace_back(column_text(stmt->get(), 0), column_text(stmt->get(), 1));
  }
  return out;
}

Status run(sql::Connection& conn, const std::string& sql, const std::string& step) {
  if (auto st = conn.exec(sql); !st) return fail(step + ": " + st.error());
  return {};
}

// Everything between BEGIN and COMMIT.
Status clean(sql::Connection& conn, bool has_local, bool has_settings,
             const std::vector<std::pair<std::string, std::string>>& objects) {
  // Triggers go before the DELETEs below, which would otherwise fire them. They also sort ahead of
  // views, since dropping a view takes its own triggers with it.
  for (const auto& [type, name] : objects) {
    const char* keyword = type == "trigger" ? "TRIGGER" : "VIEW";
    if (auto st = run(conn, std::string("DROP ") + keyword + " IF EXISTS " + quoted_identifier(name),
                      "drop portable " + type + " " + name);
        !st)
      return st;
  }
  if (has_local)
    if (auto st = run(conn, "DELETE FROM local_settings", "clear portable local settings"); !st) return st;
  // A missing table is no failure: there is simply nothing to clear in it.
  if (!has_settings) return {};
  auto stmt = conn.prepare("DELETE FROM settings WHERE key = ?");
  if (!stmt) return fail("clear portable setting: " + stmt.error());
  // One prepared statement serves all keys. It must be reset before each new bind, as SQLite
  // refuses to bind to a statement that has been stepped. A key with no row deletes nothing and
  // still succeeds.
  for (std::string_view key : local_setting_keys()) {
    const std::string step = "clear portable setting " + std::string(key) + ": ";
    if (auto st = stmt->reset(); !st) return fail(step + st.error());
    if (auto st = stmt->bind_text(1, std::string(key)); !st) return fail(step + st.error());
    if (auto row = stmt->step(); !row) return fail(step + row.error());
  }
  return {};
}

}  // namespace

Status clean_portable_settings(const fs::path& db) {
  // Foreign keys are off so that the deletes neither cascade into other tables nor get refused by
  // them.
  auto conn = sql::Connection::open(db, sql::OpenOptions{.foreign_keys = false});
  if (!conn) return fail("open portable collection " + db.string() + ": " + conn.error());
  auto objects = triggers_and_views(*conn);
  if (!objects) return objects.failure();
  auto has_local = sql::table_exists(*conn, "local_settings");
  if (!has_local) return has_local.failure();
  auto has_settings = sql::table_exists(*conn, "settings");
  if (!has_settings) return has_settings.failure();

  if (auto st = run(*conn, "BEGIN", "begin portable-settings cleanup"); !st) return st;
  if (auto st = clean(*conn, *has_local, *has_settings, *objects); !st) {
    (void)conn->exec("ROLLBACK");
    return st;
  }
  // A COMMIT can fail and leave the transaction open, hence the ROLLBACK here too. Its own result
  // is dropped so that the first error is the one reported.
  if (auto st = run(*conn, "COMMIT", "commit portable-settings cleanup"); !st) {
    (void)conn->exec("ROLLBACK");
    return st;
  }
  // The changes are already committed here, so a failure to close reports an error on a file that
  // has been cleaned.
  if (auto st = conn->close(); !st) return fail("close portable collection: " + st.error());
  return {};
}

}  // namespace qv
