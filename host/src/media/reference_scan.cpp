#include "media/reference_scan.h"

#include <array>
#include <vector>

#include "lib/sqlite.h"
#include "media/media_ref.h"
#include "media/path_text.h"

namespace qv {

namespace {

constexpr std::string_view kToken = "media:";

constexpr std::array<std::string_view, 6> kStoreFolders = {"anki", "pdfs", "audio", "images", "articles", "markdown"};

struct RefQuery {
  const char* table;  // the group runs only when this table exists
  const char* sql;    // one column named `value`
};

// Path columns are read whole; text columns only where a cheap LIKE shows
// that a reference may be inside.
constexpr std::array<RefQuery, 8> kQueries = {{
    {"sources", "SELECT path AS value FROM sources WHERE path IS NOT NULL AND path <> ''"},
    {"sources", "SELECT meta AS value FROM sources WHERE meta LIKE '%media:%' OR meta LIKE '%\"mediaPath\"%'"},
    {"media", "SELECT path AS value FROM media WHERE path IS NOT NULL AND path <> ''"},
    {"topics", "SELECT locator AS value FROM topics WHERE locator IS NOT NULL AND locator <> ''"},
    {"topics", "SELECT content AS value FROM topics WHERE content LIKE '%media:%'"},
    {"items", "SELECT locator AS value FROM items WHERE locator IS NOT NULL AND locator <> ''"},
    {"items",
     "SELECT fields AS value FROM items WHERE fields LIKE '%media:%' OR fields LIKE '%\"audio%' "
     "OR fields LIKE '%\"mediaPath\"%' OR fields LIKE '%\"image\"%'"},
    {"templates",
     "SELECT front AS value FROM templates WHERE front LIKE '%media:%' "
     "UNION ALL SELECT back AS value FROM templates WHERE back LIKE '%media:%'"},
}};

bool ends_token(char c) {
  switch (c) {
    case '\n': case '\r': case '"': case '\'': case ')': case '<': case '>': case ']':
      return true;
    default:
      return false;
  }
}

// The value of column 0 as text; false for NULL. Numbers read as their text;
// a blob or text that is not UTF-8 cannot be read, and the scan stops rather
// than miss a reference it cannot see.
Result<bool> column_text(sqlite3_stmt* stmt, std::string_view& text) {
  switch (sqlite3_column_type(stmt, 0)) {
    case SQLITE_NULL:
      return false;
    case SQLITE_BLOB:
      return fail("read media ref column: a blob value is not text");
    default:
      break;
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  text = std::string_view(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  if (!is_valid_utf8(text)) return fail("read media ref column: the text value is not valid UTF-8");
  return true;
}

Status scan_query(sql::Connection& db, const char* sql, MediaRefSet& refs) {
  auto stmt = db.prepare(sql);
  if (!stmt) return fail("inspect media refs: " + stmt.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail("inspect media refs: " + row.error());
    if (!*row) return {};
    std::string_view text;
    auto readable = column_text(stmt->get(), text);
    if (!readable) return readable.failure();
    if (*readable) collect_refs_from_value(text, refs);
  }
}

}  // namespace

void scan_media_tokens(std::string_view text, MediaRefSet& refs) {
  std::size_t from = 0;
  for (;;) {
    std::size_t start = text.find(kToken, from);
    if (start == std::string_view::npos) return;
    std::size_t end = start + kToken.size();
    while (end < text.size() && !ends_token(text[end])) ++end;
    if (auto path = normalize_media_ref(text.substr(start, end - start))) refs.insert(std::move(*path));
    from = end;
  }
}

void add_bare_media_path(std::string_view text, MediaRefSet& refs) {
  auto path = normalize_media_ref(text);
  if (!path) return;
  std::string_view first = std::string_view(*path).substr(0, path->find('/'));
  for (std::string_view folder : kStoreFolders) {
    if (first == folder) {
      refs.insert(std::move(*path));
      return;
    }
  }
}

void scan_json_media_refs(const Json& value, MediaRefSet& refs) {
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      scan_media_tokens(s, refs);
      add_bare_media_path(s, refs);
    } else if (v->is_structured()) {
      // Arrays give their elements, objects their values.
      for (auto it = v->begin(); it != v->end(); ++it) pending.push_back(&*it);
    }
  }
}

void collect_refs_from_value(std::string_view text, MediaRefSet& refs) {
  // nlohmann's parser keeps its own stack of open containers, and freeing a
  // value flattens it first: neither recurses with the nesting depth.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    scan_json_media_refs(parsed, refs);
    return;
  }
  scan_media_tokens(text, refs);
  add_bare_media_path(text, refs);
}

Result<MediaRefSet> collect_media_refs(const std::filesystem::path& db_file) {
  sql::OpenOptions options;
  options.read_only = true;
  options.foreign_keys = false;
  auto db = sql::Connection::open(db_file, options);
  if (!db) return fail("open sqlite snapshot " + db_file.string() + ": " + db.error());

  MediaRefSet refs;
  for (const auto& query : kQueries) {
    auto exists = sql::table_exists(*db, query.table);
    if (!exists) return exists.failure();
    if (!*exists) continue;
    if (auto st = scan_query(*db, query.sql, refs); !st) return st.failure();
  }
  if (auto st = db->close(); !st) return fail("close sqlite snapshot: " + st.error());
  return refs;
}

}  // namespace qv
