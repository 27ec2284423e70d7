// Statement batches read in place from the parsed call: the same refusals as
// before, and parameters bound exactly as from a tree.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "collection/atomic_batch.h"
#include "lib/sqlite.h"

namespace qv {
namespace {

// The array and strings that a test takes from the root point into this document, so each test
// keeps the returned pointer in a local variable until it has finished with them.
std::shared_ptr<const JsonDoc> parsed(const std::string& text) {
  auto doc = JsonDoc::parse(text);
  EXPECT_TRUE(doc) << doc.error();
  return *doc;
}

TEST(AtomicStatements, AListOfTheWrongShapeIsRefusedWithItsCause) {
  // Each case is wrong in one place, so the cause it expects can come from that place alone.
  struct Case {
    const char* statements;
    const char* cause;
  } cases[] = {
      {R"([5])", "invalid type: integer `5`, expected struct AtomicStatement"},
      {R"([{"params": []}])", "missing field `sql`"},
      {R"([{"sql": ["x"], "params": []}])", "invalid type: sequence, expected a string"},
      {R"([{"sql": "SELECT 1"}])", "missing field `params`"},
      {R"([{"sql": "SELECT 1", "params": {"a": 1}}])", "invalid type: map, expected a sequence"},
      {R"([{"sql": "SELECT 1", "params": [], "requireChanges": "yes"}])",
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const Case& c : cases) {
    const auto doc = parsed(c.statements);
    // `value_unsafe` skips simdjson's own type check, so every text used here must have an array
    // at its root. What is wrong lies inside that array.
    const auto r = parse_atomic_statements(doc->root().get_array().value_unsafe());
    ASSERT_FALSE(r.ok()) << c.statements;
    EXPECT_EQ(r.error(), c.cause);
  }
  // A null `requireChanges` reads as false, while the string "yes" above is refused. The second
  // statement covers the plain true.
  const auto doc = parsed(R"([{"sql": "SELECT 1", "params": [1], "requireChanges": null, "sql": "SELECT 2"},
                              {"sql": "SELECT 3", "params": [], "requireChanges": true}])");
  const auto r = parse_atomic_statements(doc->root().get_array().value_unsafe());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].sql, "SELECT 2");  // the last of repeated keys
  EXPECT_FALSE((*r)[0].require_changes);
  EXPECT_TRUE((*r)[1].require_changes);
}

// SQLite treats `$1` as a name and numbers names on first appearance, so `$1` to `$9` become 1 to
// 9 and the second `$2` shares number 2. `?12` takes 12, and `:x` takes the next number, 13. The
// list holds nine values, so the last two columns stay NULL.
TEST(AtomicStatements, ParsedParametersBindAsTheTreeBindsThem) {
  auto conn = sql::Connection::open(":memory:", {.create = true});
  ASSERT_TRUE(conn) << conn.error();
  // Each value with its storage class, by number, repeated and out of order.
  const std::string query =
      "SELECT quote($1), quote($2), quote($3), quote($4), quote($5), quote($6), quote($7), quote($8), quote($9), "
      "quote($2), quote(?12), quote(:x)";
  const char* params =
      R"([null, true, -5, 7, 18446744073709551615, 2.5, "t\u00e9xt \"q\"", [1, {"a": "b"}], {"k": null}])";
  // Prepares the query afresh on each call, so no value bound by one form can show up in the
  // other's result. `quote` makes the storage class visible: text comes in single quotes, numbers
  // come bare, and NULL comes as the word, so no column's text is a null pointer.
  auto row = [&](auto bind) {
    auto stmt = conn->prepare(query);
    EXPECT_TRUE(stmt) << stmt.error();
    auto st = bind(*stmt);
    EXPECT_TRUE(st) << st.error();
    EXPECT_TRUE(*stmt->step());
    std::string out;
    for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i)
      out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), i))) + "|";
    return out;
  };
  const auto doc = parsed(params);
  const std::string in_place =
      row([&](sql::Statement& s) { return s.bind_parsed_params(doc->root().get_array().value_unsafe()); });
  const std::string from_tree = row([&](sql::Statement& s) { return s.bind_json_params(Json::parse(params)); });
  EXPECT_EQ(in_place, from_tree);
  // The literal keeps both forms from changing together unnoticed. 18446744073709551615 is beyond
  // a signed 64-bit integer and arrives as a real, true arrives as 1, and the array and the object
  // arrive as compact JSON text.
  EXPECT_EQ(in_place,
            "NULL|1|-5|7|1.8446744073709552e+19|2.5|'t\xC3\xA9xt \"q\"'|'[1,{\"a\":\"b\"}]'|'{\"k\":null}'|1|NULL|"
            "NULL|");
}

// One text used several times in a batch runs with each use's own values:
// a shorter list leaves the rest NULL, and a later failure undoes them all.
TEST(AtomicStatements, ARepeatedStatementTakesOnlyItsOwnValues) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("qv-atomic-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "collection.db";
  {
    // This connection closes at the end of the block, before any batch is run on the file by
    // folder and name.
    auto conn = sql::Connection::open(file, {.create = true});
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec("CREATE TABLE t(a INTEGER, b TEXT)"));
  }
  // Opens its own connection each time, so it sees only what was committed. `quote(b)` matters:
  // joining a bare NULL would make the whole row NULL and drop it from the list, where now it
  // reads `2:NULL`. An empty table gives a NULL column, returned as an empty string.
  auto dump = [&] {
    auto conn = sql::Connection::open(file);
    auto stmt = conn->prepare("SELECT group_concat(a || ':' || quote(b), ' ') FROM (SELECT * FROM t ORDER BY a)");
    EXPECT_TRUE(*stmt->step());
    const auto* text = sqlite3_column_text(stmt->get(), 0);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  };
  // An unfinished object, closed by each use with its own values. The raw string needs the
  // delimiter `j` because the SQL ends in `)"`, which would end a plain raw string too early.
  const auto insert = R"j({"sql": "INSERT INTO t VALUES($1, $2)", "params": )j";
  // The middle use gives one value for two parameters. Had the 'x' of the first use stayed bound,
  // row 2 would read `2:'x'`.
  const auto landed = parsed(std::string("[") + insert + R"([1, "x"]}, )" + insert + R"([2]}, )" + insert +
                             R"([3, "z"]}])");
  auto ok = exec_atomic_batch(dir, "collection.db",
                              *parse_atomic_statements(landed->root().get_array().value_unsafe()));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(dump(), "1:'x' 2:NULL 3:'z'");

  // The two inserts succeed, then the DELETE matches no row with a = 99 although it requires a
  // change. Statements are counted from zero, so the error names the third one as 2, and rows 4
  // and 5 must be gone again.
  const auto undone = parsed(std::string("[") + insert + R"([4, "w"]}, )" + insert +
                             R"([5]}, {"sql": "DELETE FROM t WHERE a = 99", "params": [], "requireChanges": true}])");
  auto failed = exec_atomic_batch(dir, "collection.db",
                                  *parse_atomic_statements(undone->root().get_array().value_unsafe()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "atomic-sql: statement 2: required row was not found");
  EXPECT_EQ(dump(), "1:'x' 2:NULL 3:'z'");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv
