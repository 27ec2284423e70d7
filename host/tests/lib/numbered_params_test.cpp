// $n parameters prepared as ?n and bound by index: which texts are rewritten,
// and that every statement binds the same values to the same places as the
// name-lookup binding does.

#include <gtest/gtest.h>

#include <string>

#include "lib/json.h"
#include "lib/numbered_params.h"
#include "lib/sqlite.h"

namespace qv::sql {
namespace {

constexpr long long kLimit = 32766;

TEST(NumberedParams, RewritesOnlyDollarNumbersOutsideLiteralsAndComments) {
  struct Case {
    const char* sql;
    const char* rewritten;  // nullptr: left as given, bound by name lookup
  } cases[] = {
      {"SELECT $2, $2, $1", "SELECT ?2, ?2, ?1"},
      {"SELECT $10, $1", "SELECT ?10, ?1"},
      {"SELECT '$1 it''s $2', $1", "SELECT '$1 it''s $2', ?1"},
      {R"(SELECT "a$1", `b$2`, [c$3], $4 FROM t)", R"(SELECT "a$1", `b$2`, [c$3], ?4 FROM t)"},
      {"SELECT $1 -- $2\n, $3 /* $4 */", "SELECT ?1 -- $2\n, ?3 /* $4 */"},
      {"SELECT a$1, $1", "SELECT a$1, ?1"},  // a$1 is one identifier
      {"SELECT x'00', json_extract(j, '$.a') FROM t WHERE id=$1",
       "SELECT x'00', json_extract(j, '$.a') FROM t WHERE id=?1"},
      {"SELECT $01", "SELECT ?01"},
      {"SELECT 1", nullptr},  // nothing to gain
      // Any other kind of parameter keeps the whole statement on the lookup path.
      {"SELECT $1, $abc", nullptr},
      {"SELECT $1, :x", nullptr},
      {"SELECT $1, @x", nullptr},
      {"SELECT $1, ?", nullptr},
      {"SELECT $1, ?3", nullptr},
      {"SELECT $1x", nullptr},
      {"SELECT $1::x", nullptr},
      {"SELECT $1(x)", nullptr},
      {"SELECT $", nullptr},
      {"SELECT $0, $1", nullptr},           // $0 has no element
      {"SELECT $32767", nullptr},           // beyond SQLite's highest ?n
      {"SELECT $99999999999999999999999", nullptr},
      {"SELECT 'open $1", nullptr},
      {"SELECT $1 /* open", nullptr},
      {"create table t as select $1 as a", nullptr},  // column names come from the text
  };
  for (const Case& c : cases) {
    const auto r = rewrite_numbered_params(c.sql, kLimit);
    if (!c.rewritten) {
      EXPECT_FALSE(r) << c.sql << " -> " << r->text;
      continue;
    }
    ASSERT_TRUE(r) << c.sql;
    EXPECT_EQ(r->text, c.rewritten);
  }
  const auto gaps = rewrite_numbered_params("SELECT $3, $1, $3", kLimit);
  ASSERT_TRUE(gaps);
  EXPECT_EQ(gaps->used, (std::vector<bool>{false, true, false, true}));
}

// One row of quoted values and the column names, as a select reads them.
std::string row_of(Connection& conn, const std::string& sql, const Json& params) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return "prepare: " + stmt.error();
  if (auto st = stmt->bind_json_params(params); !st) return "bind: " + st.error();
  auto row = stmt->step();
  if (!row) return "step: " + row.error();
  std::string out;
  for (int i = 0; i < sqlite3_column_count(stmt->get()); ++i) {
    const auto* v = sqlite3_column_text(stmt->get(), i);
    out += std::string(sqlite3_column_name(stmt->get(), i)) + "=" +
           (v ? reinterpret_cast<const char*>(v) : "(null)") + " ";
  }
  return out;
}

TEST(NumberedParams, BindsEachNumberToItsElementOnEitherPath) {
  auto conn = Connection::open(":memory:", {.create = true});
  ASSERT_TRUE(conn) << conn.error();
  const Json params = Json::parse(R"(["a", "b", 3])");
  struct Case {
    const char* sql;
    const char* row;
  } cases[] = {
      {"SELECT $2 AS x, $2 AS y, $1 AS z", "x=b y=b z=a "},
      {"SELECT quote($3) AS x, '$1' AS y, $1 AS z -- $2", "x=3 y=$1 z=a "},
      {"SELECT $4 AS x, $1 AS y", "x=(null) y=a "},     // beyond the array: NULL
      {"SELECT $3 AS x, $1 AS y", "x=3 y=a "},          // a gap in the numbers
      {"SELECT $2 AS x, $abc AS y, $1 AS z", "x=b y=(null) z=a "},  // named: lookup path
      {"SELECT $2 AS x, :x AS y, $0 AS z, $1 AS w", "x=b y=(null) z=(null) w=a "},
      {"SELECT $40000 AS x, $1 AS y", "x=(null) y=a "},  // above the ?n limit: as a name
      // Column names are those of the text as given.
      {"SELECT $2, $1", "$2=b $1=a "},
      {"SELECT $1 || '?'", "$1 || '?'=a? "},
  };
  for (const Case& c : cases) EXPECT_EQ(row_of(*conn, c.sql, params), c.row) << c.sql;
}

TEST(NumberedParams, FailuresNameTheTextAsGiven) {
  auto conn = Connection::open(":memory:", {.create = true});
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(row_of(*conn, "SELECT $1 $2", Json::array()), "prepare: near \"$2\": syntax error");
  EXPECT_EQ(row_of(*conn, "SELECT * FROM missing WHERE a = $1", Json::array()), "prepare: no such table: missing");
  ASSERT_TRUE(conn->exec("CREATE TABLE t AS SELECT 1 AS k"));
  auto stmt = conn->prepare("CREATE TABLE u AS SELECT $1, $2 FROM t");
  ASSERT_TRUE(stmt) << stmt.error();
  ASSERT_TRUE(stmt->bind_json_params(Json::parse("[1, 2]")));
  ASSERT_TRUE(stmt->step());
  EXPECT_EQ(row_of(*conn, "SELECT name FROM pragma_table_info('u') ORDER BY cid LIMIT 1", Json::array()),
            "name=$1 ");
}

TEST(NumberedParams, TwentyFourThousandParametersOutOfOrderLandInTheirRows) {
  auto conn = Connection::open(":memory:", {.create = true});
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn->exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT, w TEXT)"));
  constexpr int n = 24000;
  // Row k takes $(n+1-k), and every row repeats $1.
  std::string sql = "INSERT INTO t (k, v, w) VALUES ";
  Json params = Json::array();
  for (int k = 1; k <= n; ++k) {
    if (k > 1) sql += ",";
    sql += "(" + std::to_string(k) + ",$" + std::to_string(n + 1 - k) + ",$1)";
    params.push_back("v" + std::to_string(k));
  }
  auto stmt = conn->prepare(sql);
  ASSERT_TRUE(stmt) << stmt.error();
  ASSERT_TRUE(stmt->bind_json_params(params));
  ASSERT_TRUE(stmt->step());
  EXPECT_EQ(row_of(*conn,
                   "SELECT count(*) AS c, sum(v = 'v' || (24001 - k)) AS ok, sum(w = 'v1') AS w FROM t",
                   Json::array()),
            "c=24000 ok=24000 w=24000 ");
}

}  // namespace
}  // namespace qv::sql
