#pragma once
// Thin RAII layer over the SQLite C API shared by every host component that
// opens a database: connections, prepared statements, JSON parameter binding
// and the error text of a failed call.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace simdjson::dom {
class array;
class element;
}  // namespace simdjson::dom

namespace qv::sql {

struct OpenOptions {
  bool create = false;          // create a missing file
  bool read_only = false;
  int busy_timeout_ms = 5000;
  bool foreign_keys = true;     // every new connection enforces foreign keys
};

class Statement;

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  ~Connection();

  // The cause text of a failed open is SQLite's own message.
  static Result<Connection> open(const std::filesystem::path& path, const OpenOptions& options = {});

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // Closes now, reporting SQLite's message when the close fails; the
  // connection is released either way. Statements must be finalized first.
  Status close();

  // Runs one or more statements without parameters.
  Status exec(const std::string& sql);
  // Prepares the first statement of `sql`. When its only parameters are $n,
  // they are prepared as ?n so that bind_json_params binds each by index
  // instead of by a name lookup (which SQLite does in linear time, making a
  // large binding quadratic). Column names and failure texts are those of
  // the text as given.
  Result<Statement> prepare(const std::string& sql);

  std::string last_error() const;
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* s) : stmt_(s) {}
  // `numbered`: the statement's parameters are all `?n`, rewritten from `$n`
  // by Connection::prepare; used[n] marks the numbers it holds.
  Statement(sqlite3_stmt* s, std::vector<bool> numbered) : stmt_(s), numbered_(std::move(numbered)) {}
  Statement(Statement&& o) noexcept : stmt_(o.stmt_), numbered_(std::move(o.numbered_)) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  sqlite3_stmt* get() const { return stmt_; }

  // Binds a JSON array by number: a parameter named $n (or ?n, :n, @n with a
  // numeric name) takes element n, 1-based, wherever it appears and however
  // often. Anonymous "?" parameters take their position. Missing elements
  // stay NULL.
  Status bind_json_params(const Json& params);
  Status bind_json(int index, const Json& value);
  // The same from a parsed array, read in place (include lib/json_doc.h).
  Status bind_parsed_params(simdjson::dom::array params);
  Status bind_parsed(int index, simdjson::dom::element value);
  Status bind_text(int index, const std::string& value);
  Status bind_int(int index, std::int64_t value);

  // SQLITE_ROW -> true, SQLITE_DONE -> false, anything else a failure.
  Result<bool> step();
  Status reset();

 private:
  // Binds element n of `count` values, through `bind(index, element)`, to
  // each parameter as bind_json_params describes.
  template <class Bind>
  Status bind_numbered(std::size_t count, Bind bind);

  sqlite3_stmt* stmt_ = nullptr;
  std::vector<bool> numbered_;
};

// SQLite's message for a result code on a connection.
std::string error_text(sqlite3* db, int rc);

// Whether a table of that name exists: "inspect sqlite schema: <cause>".
Result<bool> table_exists(Connection& db, const std::string& name);

}  // namespace qv::sql
