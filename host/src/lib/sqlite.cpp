/*
 * Wraps SQLite connections and statements and turns its result codes into Result failures.
 * Connection::prepare first tries the text with $n rewritten to ?n, and hands the numbers used to
 * the Statement. Both JSON forms, tree and simdjson array, then bind through bind_numbered, which
 * pairs a parameter index with an array element and leaves the value's type to bind_json or
 * bind_parsed. A caller prepares, binds, steps until false, and resets before it binds again.
 */
#include "lib/sqlite.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "lib/json_doc.h"
#include "lib/numbered_params.h"

namespace qv::sql {

// Closes the connection held so far, then empties the source so that one object alone closes the
// handle.
Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Result<Connection> Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  // NOMUTEX leaves out the connection's own lock, so two threads must not use one connection at
  // the same time.
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  flags |= options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned before rc is checked, because a failed open usually still yields a handle that has to be
  // closed. The message is copied out before conn's destructor runs.
  Connection conn(raw);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return fail(msg);
  }
  sqlite3_busy_timeout(raw, options.busy_timeout_ms);
  if (options.foreign_keys) {
    auto st = conn.exec("PRAGMA foreign_keys = ON");
    if (!st) return st.failure();
  }
  return conn;
}

Status Connection::close() {
  if (!db_) return {};
  sqlite3* db = db_;
  // Cleared first, so that the destructor cannot close the handle a second time whichever way this
  // ends.
  db_ = nullptr;
  // sqlite3_close refuses while statements are unfinalized, and the handle stays valid for reading
  // the message.
  if (sqlite3_close(db) == SQLITE_OK) return {};
  std::string msg = sqlite3_errmsg(db);
  sqlite3_close_v2(db);  // let go once whatever held it is finished
  return fail(msg);
}

Status Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(msg);
  }
  return {};
}

// The rewritten statement, when it prepares and means what the text as given
// means: every parameter is one of its ?n (a leftover named one would raise
// the count) and no column is named after the rewritten text.
static sqlite3_stmt* prepare_numbered(sqlite3* db, const NumberedSql& numbered) {
  sqlite3_stmt* stmt = nullptr;
  const auto& text = numbered.text;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK || !stmt)
    return nullptr;
  // The count is the largest parameter index, and used has one slot more. With ?1 and ?3 the count
  // is 3 and used.size() is 4.
  bool same = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) + 1 == numbered.used.size();
  for (int i = 0, n = sqlite3_column_count(stmt); same && i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    // An unaliased SELECT $1 has a column named "$1", which the rewrite would turn into "?1". Such
    // a statement is dropped here and prepared from its own text.
    same = name && std::strchr(name, '?') == nullptr;
  }
  if (same) return stmt;
  sqlite3_finalize(stmt);
  return nullptr;
}

Result<Statement> Connection::prepare(const std::string& sql) {
  // A new limit of -1 changes nothing and returns the current one.
  const int limit = sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  if (auto numbered = rewrite_numbered_params(sql, limit)) {
    if (sqlite3_stmt* stmt = prepare_numbered(db_, *numbered)) return Statement(stmt, std::move(numbered->used));
  }
  // Reached when the rewrite does not apply or fails to prepare, so a syntax error quotes the
  // caller's own text.
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return fail(error_text(db_, rc));
  return Statement(stmt);
}

std::string Connection::last_error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

std::string error_text(sqlite3* db, int rc) {
  // The connection's message is more specific, but it is used only if the connection recorded an
  // error; otherwise rc supplies the text.
  if (db && sqlite3_errcode(db) != SQLITE_OK) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    // The used numbers describe stmt_'s parameters, so the two have to move together.
    numbered_ = std::move(o.numbered_);
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

static Status bind_result(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(error_text(sqlite3_db_handle(stmt), rc));
}

Status Statement::bind_json(int index, const Json& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(stmt_, index, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt_, index, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      // Larger values do not fit SQLite's signed integers and go in as doubles, losing precision:
      // 18446744073709551615 becomes 18446744073709551616.0.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        rc = sqlite3_bind_int64(stmt_, index, static_cast<std::int64_t>(u));
      else
        rc = sqlite3_bind_double(stmt_, index, static_cast<double>(u));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt_, index, v.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Arrays and objects travel as their compact JSON text.
      std::string s = v.dump();
      // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because s ends with this
      // block.
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  return bind_result(stmt_, rc);
}

// Calls bind with SQLite's index, counted from 1, and the element's position, counted from 0.
// Surplus elements are ignored, and a parameter without an element is left as it was, NULL on a
// fresh statement. The first failure ends the loop.
template <class Bind>
Status Statement::bind_numbered(std::size_t count, Bind bind) {
  const int parameters = sqlite3_bind_parameter_count(stmt_);
  if (!numbered_.empty()) {
    // Every parameter is ?n, at index n: no name to look up.
    for (int i = 1; i <= parameters && static_cast<std::size_t>(i) <= count; ++i) {
      // Skips gaps: for ?1 and ?3 index 2 exists but is not in the text. The subscript stays in
      // range because prepare_numbered checked that numbered_ has one slot more than there are
      // parameters.
      if (!numbered_[static_cast<std::size_t>(i)]) continue;
      auto st = bind(i, static_cast<std::size_t>(i) - 1);
      if (!st) return st;
    }
    return {};
  }
  for (int i = 1; i <= parameters; ++i) {
    // Named parameters such as $2 are numbered by SQLite in order of first
    // appearance; bind them by the number in their name instead.
    std::size_t element = static_cast<std::size_t>(i);
    // In SELECT $2, $1 the name at index 1 is "$2", so index 1 takes the second element. A plain ?
    // has no name and keeps its position.
    if (const char* name = sqlite3_bind_parameter_name(stmt_, i); name && name[1] != '\0') {
      char* end = nullptr;
      unsigned long long parsed = std::strtoull(name + 1, &end, 10);
      if (end && *end == '\0' && parsed > 0) element = static_cast<std::size_t>(parsed);
      else continue;  // a non-numeric name has no element; it stays NULL
    }
    if (element > count) continue;
    auto st = bind(i, element - 1);
    if (!st) return st;
  }
  return {};
}

Status Statement::bind_json_params(const Json& params) {
  // Anything but an array counts as no elements, so nothing is bound.
  const std::size_t n = params.is_array() ? params.size() : 0;
  return bind_numbered(n, [&](int index, std::size_t at) { return bind_json(index, params[at]); });
}

Status Statement::bind_parsed_params(simdjson::dom::array params) {
  // Random access into a parsed array walks it; take the elements once.
  std::vector<simdjson::dom::element> values;
  for (simdjson::dom::element v : params) values.push_back(v);
  return bind_numbered(values.size(), [&](int index, std::size_t at) { return bind_parsed(index, values[at]); });
}

Status Statement::bind_parsed(int index, simdjson::dom::element v) {
  namespace dom = simdjson::dom;
  int rc = SQLITE_OK;
  switch (v.type()) {
    case dom::element_type::NULL_VALUE:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case dom::element_type::BOOL:
      rc = sqlite3_bind_int64(stmt_, index, v.get_bool().value_unsafe() ? 1 : 0);
      break;
    case dom::element_type::INT64:
      rc = sqlite3_bind_int64(stmt_, index, v.get_int64().value_unsafe());
      break;
    case dom::element_type::UINT64:  // beyond the signed range
      // simdjson reports this type just for integers above the int64 maximum, so the result
      // matches bind_json without a range check.
      rc = sqlite3_bind_double(stmt_, index, static_cast<double>(v.get_uint64().value_unsafe()));
      break;
    case dom::element_type::DOUBLE:
      rc = sqlite3_bind_double(stmt_, index, v.get_double().value_unsafe());
      break;
    case dom::element_type::STRING: {
      const std::string_view s = v.get_string().value_unsafe();
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default:
      // Arrays and objects travel as their compact JSON text, as from a tree.
      return bind_json(index, to_json(v));
  }
  return bind_result(stmt_, rc);
}

Status Statement::bind_text(int index, const std::string& value) {
  return bind_result(stmt_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                                SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_int(int index, std::int64_t value) {
  return bind_result(stmt_, sqlite3_bind_int64(stmt_, index, value));
}

// True means a row is ready, false that the statement has finished; other codes, a busy database
// included, are failures.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_text(sqlite3_db_handle(stmt_), rc));
}

Status Statement::reset() {
  // Bindings survive a reset, so a parameter not bound again keeps its old value. The code
  // returned repeats the error of a failed last step, so a failure here may stem from that step.
  int rc = sqlite3_reset(stmt_);
  return bind_result(stmt_, rc);
}

Result<bool> table_exists(Connection& db, const std::string& name) {
  // The name must match in case, and views do not count. The plain ? keeps prepare from rewriting,
  // so the text is compiled as it stands.
  auto stmt = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name = ? LIMIT 1");
  if (!stmt) return fail("inspect sqlite schema: " + stmt.error());
  if (auto st = stmt->bind_text(1, name); !st) return fail("inspect sqlite schema: " + st.error());
  auto row = stmt->step();
  if (!row) return fail("inspect sqlite schema: " + row.error());
  return *row;
}

}  // namespace qv::sql
