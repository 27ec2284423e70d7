#include "collection/ranked_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qv::best_full_text_matches;

// A collection-like file with a topics index: many rows, many sharing one
// text (so their scores tie), rowids with gaps, and a rare word.
class RankedSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-rank-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    auto conn = qv::sql::Connection::open(dir_ / "collection.db", {.create = true});
    ASSERT_TRUE(conn) << conn.error();
    db_ = std::move(*conn);
    ASSERT_TRUE(db_.exec("CREATE VIRTUAL TABLE topics_fts USING fts5(id UNINDEXED, title, content, "
                         "tokenize='unicode61')"));
    const char* words[] = {"the", "then", "there", "photosynthesis", "photon", "prism", "prose", "light",
                           "leaf",  "river", "delta", "glacier", "the", "the", "light", "theory"};
    auto insert = db_.prepare("INSERT INTO topics_fts(id, title, content) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(insert);
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    ASSERT_TRUE(db_.exec("BEGIN"));
    for (int i = 0; i < 6000; ++i) {
      std::string title, content;
      if (i % 3 == 0) {
        // a third of the rows share their text in groups of ten: equal scores
        title = "The light";
        content = "the river and the delta " + std::to_string(i % 30 / 3);
      } else {
        title = words[next() % 16];
        const unsigned n = 2 + next() % 40;
        for (unsigned w = 0; w < n; ++w) content += std::string(words[next() % 16]) + " ";
      }
      if (i % 997 == 5) content += "quorvalite";
      ASSERT_TRUE(insert->bind_text(1, "t" + std::to_string(i)));
      ASSERT_TRUE(insert->bind_text(2, title));
      ASSERT_TRUE(insert->bind_text(3, content));
      ASSERT_TRUE(insert->step());
      ASSERT_TRUE(insert->reset());
    }
    ASSERT_TRUE(db_.exec("DELETE FROM topics_fts WHERE rowid % 17 = 4; COMMIT"));
  }
  void TearDown() override {
    db_ = qv::sql::Connection();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The page's own single query: bm25 order, equal scores by rowid.
  qv::Result<std::vector<std::int64_t>> by_bm25(const std::string& match, std::int64_t limit) {
    auto stmt = db_.prepare(
        "SELECT rowid FROM topics_fts WHERE topics_fts MATCH ?1 ORDER BY bm25(topics_fts), rowid LIMIT ?2");
    if (!stmt) return stmt.failure();
    if (auto st = stmt->bind_text(1, match); !st) return st.failure();
    if (auto st = stmt->bind_int(2, limit); !st) return st.failure();
    std::vector<std::int64_t> rows;
    for (;;) {
      auto row = stmt->step();
      if (!row) return row.failure();
      if (!*row) return rows;
      rows.push_back(sqlite3_column_int64(stmt->get(), 0));
    }
  }

  std::filesystem::path dir_;
  qv::sql::Connection db_;
};

TEST_F(RankedSearch, GivesBm25sRowsInBm25sOrder) {
  // Common words and prefixes (most rows: the sizes are swept), a rare word
  // (looked up one by one), several phrases, and FTS5's other forms.
  const char* queries[] = {"the*",          "the",           "pr*",   "photo*",         "quorvalite",
                           "light the*",    "\"the river\"", "title : light*", "the OR prism",
                           "light NOT the", "NEAR(the delta, 2)", "leaf river glacier*", "nowhere*"};
  for (const char* q : queries) {
    for (std::int64_t limit : {0, 1, 7, 100, 5000}) {
      auto want = by_bm25(q, limit);
      ASSERT_TRUE(want) << q << ": " << want.error();
      auto got = best_full_text_matches(db_, "topics_fts", q, static_cast<std::size_t>(limit));
      ASSERT_TRUE(got) << q << ": " << got.error();
      EXPECT_EQ(*got, *want) << q << " limit " << limit;
    }
  }
}

TEST_F(RankedSearch, FailsAsThePageQueryWouldOnAMalformedExpression) {
  for (const char* q : {"the AND", "\"open", "nosuchcolumn : the", "*"}) {
    auto want = by_bm25(q, 10);
    ASSERT_FALSE(want) << q;
    auto got = best_full_text_matches(db_, "topics_fts", q, 10);
    ASSERT_FALSE(got) << q;
    EXPECT_EQ(got.error(), want.error()) << q;
  }
}

TEST_F(RankedSearch, ReportsADamagedSizeRecord) {
  // Both ways of reading sizes: the swept common word and the looked-up rare one.
  ASSERT_TRUE(db_.exec("UPDATE topics_fts_docsize SET sz = x'05' WHERE id IN (SELECT rowid FROM topics_fts "
                       "WHERE topics_fts MATCH 'quorvalite')"));
  for (const char* q : {"quorvalite", "the*"}) {
    auto got = best_full_text_matches(db_, "topics_fts", q, 10);
    ASSERT_FALSE(got) << q;
    EXPECT_EQ(got.error(), "database disk image is malformed") << q;
  }
}

}  // namespace
