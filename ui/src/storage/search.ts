// Word search over sources and topics, as the Contents tree asks for it:
// sources by a part of their title, topics through the full-text index.

import { invoke } from "../platform";
import { dbSelect, ensureCollectionOpen } from "./connection";
import { collectionDbName } from "./dbName";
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
 * Ranking in SQL scores every match, and bm25 looks up each match's size and
 * runs the match a second time for its weight: for a common word that is
 * most of the collection. The host ranks the matches the same way, score for
 * score, in one pass, and hands back the best index rows; only those are then
 * looked up and joined here.
 */
export async function searchTopics(text: string, limit = SEARCH_LIMIT): Promise<SearchResult[]> {
  const match = toFtsMatchQuery(text);
  if (match === null) return [];
  await ensureCollectionOpen();
  const rows = await invoke<number[]>("rank_topic_matches", {
    db: `sqlite:${collectionDbName()}`,
    match,
    limit,
  });
  if (rows.length === 0) return [];
  return dbSelect<SearchResult>(RANKED_TOPICS_SQL, [JSON.stringify(rows)]);
}

/** $1 the ranked index rows as a JSON array, best first. */
const RANKED_TOPICS_SQL =
  "SELECT 'topic' AS kind, t.id, t.title, t.source_id, s.title AS source_title, s.type AS source_type, SUBSTR(t.content, 1, 160) AS snippet FROM json_each($1) best JOIN topics_fts f ON f.rowid = best.value JOIN topics t ON t.id = f.id LEFT JOIN sources s ON s.id = t.source_id ORDER BY best.key";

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
