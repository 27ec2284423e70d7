#pragma once
// The best full-text matches of a topic search, ranked exactly as FTS5's
// bm25() ranks them ("ORDER BY bm25(topics_fts), rowid"), without paying
// bm25's whole price on a common word. bm25 looks up each match's size in
// `topics_fts_docsize` one row at a time and, for its idf, runs the query a
// second time; here the matches' term counts are gathered in one pass, their
// sizes read in one sweep of that table when the matches are many, a
// one-phrase query's idf taken from its own match count, and the score
// computed with bm25's own formula, in its order of operations, so that
// every score, and with it the order, is the same bit for bit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/command.h"
#include "lib/result.h"
#include "lib/sqlite.h"

namespace qv {

// The FTS5 table of topics; the one table this search ranks.
inline constexpr const char* kTopicsFtsTable = "topics_fts";

// The rowids of `table` matching the FTS5 expression `match`, best first, at
// most `limit`. A malformed expression fails with SQLite's own message, as
// the same query run by the page would.
Result<std::vector<std::int64_t>> best_full_text_matches(sql::Connection& db, const std::string& table,
                                                         const std::string& match, std::size_t limit);

// rank_topic_matches {db, match, limit} -> [rowid, ...]: the best topic
// matches of a loaded collection, read on a connection of its own.
void register_ranked_search_commands(CommandTable& table);

}  // namespace qv
