#include "platform/sql_facility.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "collection/db_names.h"
#include "lib/chunked_text.h"
#include "lib/json_writer.h"
#include "platform/collection_sources.h"
#include "platform/paths.h"

namespace qv::platform {

static const std::string kScheme = "sqlite:";

static bool is_staged_apkg(const std::string& name) {
  return std::any_of(std::begin(kStagedApkgDbNames), std::end(kStagedApkgDbNames),
                     [&](const char* n) { return name == n; });
}

static Result<std::string> db_file_name(const std::string& db) {
  if (db.compare(0, kScheme.size(), kScheme) != 0) return fail("invalid database address: " + db);
  std::string name = db.substr(kScheme.size());
  if (!is_allowed_db_name(name) && name != kStagedImportDbName && !is_staged_apkg(name))
    return fail("refusing unexpected db: " + name);
  return name;
}

// Anki's case-insensitive Unicode order: both sides case-folded (invalid
// bytes replaced first), then compared as bytes.
static int unicase_compare(void*, int len_a, const void* a, int len_b, const void* b) {
  auto folded = [](const void* p, int len) {
    gchar* valid = g_utf8_make_valid(static_cast<const gchar*>(p), len);
    gchar* fold = g_utf8_casefold(valid, -1);
    g_free(valid);
    return fold;
  };
  gchar* fa = folded(a, len_a);
  gchar* fb = folded(b, len_b);
  const int r = std::strcmp(fa, fb);
  g_free(fa);
  g_free(fb);
  return r;
}

// A package's database is foreign: it is opened read-only and immutable
// (nothing is ever written beside it), views and triggers of its schema may
// not call functions with side effects, and defensive mode keeps the file
// from being altered through the connection.
static Result<sql::Connection> open_staged_apkg(const std::filesystem::path& file) {
  // The path percent-encoded, so no character of it reads as part of the URI.
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      static const char* hex = "0123456789ABCDEF";
      uri += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  uri += "?immutable=1";
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  sql::Connection conn(raw);
  if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  if (sqlite3_create_collation(raw, "unicase", SQLITE_UTF8, nullptr, unicase_compare) != SQLITE_OK)
    return fail(sqlite3_errmsg(raw));
  return conn;
}

SqlFacility::~SqlFacility() {
  for (const auto& [db, handle] : handles_)
    if (handle->names_sources) note_collection_closed(handle->file);
}

SqlFacility::Reservation::~Reservation() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mu_);
  owner_->reserved_.erase(name_);
}

Result<SqlFacility::Reservation> SqlFacility::reserve(const std::string& name) {
  std::lock_guard lock(mu_);
  if (handles_.count(kScheme + name) || reserved_.count(name))
    return fail("database " + name + " is open; close it first");
  reserved_.insert(name);
  return Reservation(this, name);
}

Result<std::string> SqlFacility::load(const std::string& db) {
  auto name = db_file_name(db);
  if (!name) return name.failure();
  std::lock_guard lock(mu_);
  if (handles_.count(db)) return db;
  if (reserved_.count(*name)) return fail("database " + *name + " is being replaced");
  auto dir = app_data_dir();
  if (!dir) return fail("app_data_dir: " + dir.error());
  // A staged import is only ever read: loading never makes one up.
  const bool staged_apkg = is_staged_apkg(*name);
  const bool create = *name != kStagedImportDbName && !staged_apkg;
  auto conn = staged_apkg ? open_staged_apkg(*dir / *name)
                          : sql::Connection::open(*dir / *name, sql::OpenOptions{.create = create, .busy_timeout_ms = 0});
  if (!conn) return fail("open: " + conn.error());
  auto handle = std::make_shared<Handle>();
  handle->conn = std::move(*conn);
  handle->file = *dir / *name;
  handle->names_sources = create;
  // The file scope serves the in-place files its sources name.
  if (handle->names_sources) note_collection_opened(handle->file);
  handles_.emplace(db, std::move(handle));
  return db;
}

Result<std::shared_ptr<SqlFacility::Handle>> SqlFacility::find(const std::string& db) {
  std::lock_guard lock(mu_);
  auto it = handles_.find(db);
  if (it == handles_.end()) return fail("database " + db + " is not loaded");
  return it->second;
}

Result<std::string> SqlFacility::execute(const std::string& db, const std::string& query, const Json& values) {
  auto h = find(db);
  if (!h) return h.failure();
  std::lock_guard lock((*h)->mu);
  auto& conn = (*h)->conn;
  // A close that ran while this call waited for the connection has left it empty.
  if (!conn) return fail("database " + db + " is not loaded");
  auto stmt = conn.prepare(query);
  if (!stmt) return stmt.failure();
  if (auto st = stmt->bind_json_params(values); !st) return st.failure();
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) break;
  }
  std::string out = "{\"rowsAffected\":";
  json_append_int(out, conn.changes());
  out += ",\"lastInsertId\":";
  json_append_int(out, conn.last_insert_rowid());
  out += "}";
  return out;
}

static void append_column(std::string& out, sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: json_append_int(out, sqlite3_column_int64(s, i)); break;
    case SQLITE_FLOAT: json_append_double(out, sqlite3_column_double(s, i)); break;
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      json_append_string(out, std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))));
      break;
    }
    case SQLITE_BLOB: {
      // Blobs travel as arrays of byte values.
      auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(s, i));
      int n = sqlite3_column_bytes(s, i);
      out.push_back('[');
      for (int k = 0; k < n; ++k) {
        if (k) out.push_back(',');
        json_append_int(out, p[k]);
      }
      out.push_back(']');
      break;
    }
    default: out += "null";
  }
}

Result<std::string> SqlFacility::select(const std::string& db, const std::string& query, const Json& values) {
  auto h = find(db);
  if (!h) return h.failure();
  std::lock_guard lock((*h)->mu);
  if (!(*h)->conn) return fail("database " + db + " is not loaded");
  auto stmt = (*h)->conn.prepare(query);
  if (!stmt) return stmt.failure();
  if (auto st = stmt->bind_json_params(values); !st) return st.failure();
  sqlite3_stmt* s = stmt->get();
  const int cols = sqlite3_column_count(s);
  std::vector<std::string> keys(static_cast<std::size_t>(cols));
  for (int i = 0; i < cols; ++i) {
    const char* name = sqlite3_column_name(s, i);
    json_append_string(keys[static_cast<std::size_t>(i)], name ? name : "");
    keys[static_cast<std::size_t>(i)].push_back(':');
  }
  // Rows are written in chunks and joined once: the result text is held once,
  // however many rows there are, and nothing stays allocated after the call.
  ChunkedText text;
  text.tail().push_back('[');
  bool first = true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) break;
    std::string& out = text.tail();
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    for (int i = 0; i < cols; ++i) {
      if (i) out.push_back(',');
      out += keys[static_cast<std::size_t>(i)];
      append_column(out, s, i);
    }
    out.push_back('}');
    text.roll();
  }
  text.tail().push_back(']');
  return std::move(text).join();
}

static Result<sql::Connection> open_side(const std::filesystem::path& file) {
  auto side = sql::Connection::open(file, sql::OpenOptions{.read_only = true, .busy_timeout_ms = 5000});
  if (!side) return fail("open: " + side.error());
  return side;
}

Result<sql::Connection> SqlFacility::open_reader(const std::string& db) {
  auto h = find(db);
  if (!h) return h.failure();
  // The file and its kind never change, so a statement in flight on the
  // page's connection is not waited for.
  // A staged file is foreign until committed: the host reads no such file on its own.
  if (!(*h)->names_sources) return fail("database " + db + " is not a collection");
  return open_side((*h)->file);
}

Status SqlFacility::vacuum_into(const std::string& db, const std::string& target) {
  auto h = find(db);
  if (!h) return h.failure();
  std::lock_guard copying((*h)->copying);
  {
    std::lock_guard lock((*h)->mu);
    if (!(*h)->conn) return fail("database " + db + " is not loaded");
  }
  auto side = open_side((*h)->file);
  if (!side) return side.failure();
  auto stmt = side->prepare("VACUUM INTO $1");
  if (!stmt) return stmt.failure();
  if (auto st = stmt->bind_text(1, target); !st) return st;
  if (auto done = stmt->step(); !done) return done.failure();
  return {};
}

Status SqlFacility::close(const std::string& db) {
  std::shared_ptr<Handle> handle;
  {
    std::lock_guard lock(mu_);
    auto it = handles_.find(db);
    if (it == handles_.end()) return {};
    handle = it->second;
    handles_.erase(it);
  }
  if (handle->names_sources) note_collection_closed(handle->file);
  // Wait for a statement or a copy in flight before the connection goes away.
  std::scoped_lock lock(handle->mu, handle->copying);
  handle->conn = sql::Connection();
  return {};
}

// `values` is optional: absent or null binds nothing.
static Result<const Json*> bound_values(const Args& a) {
  static const Json empty = Json::array();
  if (auto v = a.value("values"); !v || (*v)->is_null()) return &empty;
  return a.array("values");
}

using StatementMethod = Result<std::string> (SqlFacility::*)(const std::string&, const std::string&, const Json&);

// sql_execute and sql_select: {db, query, values?} answered with the
// facility's JSON text.
static CommandBody statement_command(std::shared_ptr<SqlFacility> facility, StatementMethod method) {
  return [facility, method](const Args& a, HostContext&) -> Result<Reply> {
    auto db = a.string("db");
    if (!db) return db.failure();
    auto q = a.string("query");
    if (!q) return q.failure();
    auto values = bound_values(a);
    if (!values) return values.failure();
    auto r = ((*facility).*method)(*db, *q, **values);
    if (!r) return r.failure();
    return Reply{std::move(*r)};
  };
}

void register_sql_facility(CommandTable& table, HostContext& context) {
  auto facility = std::make_shared<SqlFacility>();
  context.state.put(facility);
  table.add({"sql_load", CommandKind::Query, [facility](const Args& a, HostContext&) -> Result<Reply> {
               auto db = a.string("db");
               if (!db) return db.failure();
               auto r = facility->load(*db);
               if (!r) return r.failure();
               return Reply::of(*r);
             }});
  table.add({"sql_execute", CommandKind::Query, statement_command(facility, &SqlFacility::execute)});
  table.add({"sql_select", CommandKind::Query, statement_command(facility, &SqlFacility::select)});
  // sql_vacuum_into {db, path}: a consistent copy of the loaded file at path;
  // a long job, so it stays off the page queries' lane.
  table.add({"sql_vacuum_into", CommandKind::Async, [facility](const Args& a, HostContext&) -> Result<Reply> {
               auto db = a.string("db");
               if (!db) return db.failure();
               auto path = a.string("path");
               if (!path) return path.failure();
               if (auto st = facility->vacuum_into(*db, *path); !st) return st.failure();
               return Reply::null();
             }});
  table.add({"sql_close", CommandKind::Query, [facility](const Args& a, HostContext&) -> Result<Reply> {
               auto db = a.string("db");
               if (!db) return db.failure();
               auto r = facility->close(*db);
               if (!r) return r.failure();
               return Reply::of(true);
             }});
}

}  // namespace qv::platform
