// Word search over sources and topics, as the Contents tree asks for it:
// sources by a part of their title, topics through the full-text index.

import { dbSelect } from "./connection";
import { escapeLike } from "./repositories/common";

/**
 * The user's text as an FTS5 match expression: lower-case tokens split at
 * every character that is neither a letter nor a digit, all required, the last
 * one a prefix. Null when no token remains (then there is no full-text query).
 * Tokens hold only letters and digits, so they never read as FTS5 syntax.
 */
export function toFtsMatchQuery(text: string): string | null {
  const tokens = text
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((t) => t !== "");
  if (tokens.length === 0) return null;
  return `${tokens.join(" ")}*`;
}

export interface SearchResult {
  kind: "source" | "topic";
  id: string;
  title: string;
  source_id: string | null;
  source_title: string | null;
  source_type: string | null;
  /** The first 160 characters of a topic's content; empty for sources. */
  snippet: string;
}

export const SEARCH_LIMIT = 100;

/** Sources whose title contains the text, by title, up to the limit. */
export function searchSources(text: string, limit = SEARCH_LIMIT): Promise<SearchResult[]> {
  return dbSelect<SearchResult>(
    "SELECT 'source' AS kind, id, title, id AS source_id, title AS source_title, type AS source_type, '' AS snippet FROM sources WHERE title LIKE $1 ESCAPE '\\' ORDER BY title LIMIT $2",
    [`%${escapeLike(text)}%`, limit],
  );
}

/**
 * Topics matching the words of the text, best match first (bm25, the index's
 * rank; equal scores by index row), up to the limit.
 *
 * FTS5's own "ORDER BY rank" keeps and sorts every match, which for a common
 * word or a short prefix is most of the collection. Scoring in the inner
 * query lets SQLite keep only the best `limit` rows while it scans, and only
 * those rows are then looked up and joined.
 */
export function searchTopics(text: string, limit = SEARCH_LIMIT): Promise<SearchResult[]> {
  const match = toFtsMatchQuery(text);
  if (match === null) return Promise.resolve([]);
  return dbSelect<SearchResult>(TOPIC_SEARCH_SQL, [match, limit]);
}

/** $1 the match expression, $2 the limit. */
export const TOPIC_SEARCH_SQL =
  "SELECT 'topic' AS kind, t.id, t.title, t.source_id, s.title AS source_title, s.type AS source_type, SUBSTR(t.content, 1, 160) AS snippet FROM (SELECT rowid AS row, bm25(topics_fts) AS score FROM topics_fts WHERE topics_fts MATCH $1 ORDER BY score, rowid LIMIT $2) best JOIN topics_fts f ON f.rowid = best.row JOIN topics t ON t.id = f.id LEFT JOIN sources s ON s.id = t.source_id ORDER BY best.score, best.row";

/** Matching sources followed by matching topics; blank text finds nothing. */
export async function searchSourcesAndTopics(
  text: string,
  limit = SEARCH_LIMIT,
): Promise<SearchResult[]> {
  if (text.trim() === "") return [];
  const [sources, topics] = await Promise.all([
    searchSources(text, limit),
    searchTopics(text, limit),
  ]);
  return [...sources, ...topics];
}
