// After extracts or cards are deleted, their highlight marks are taken out of
// the source's article file and of parent notes. Cleaning never fails the
// delete that caused it: a missing file or a failed write is only logged.

import { readArticleFile, writeTextFile } from "../media/mediaStore";
import { dbExecute, dbSelect } from "./connection";
import { type HighlightMarkKind, removeHighlightMarks } from "./highlightMarks";

/** Source types whose file is one sanitised HTML document in the media store. */
const ARTICLE_TYPES = new Set(["article", "book", "markdown"]);

/** A media path under "articles/": not empty, not absolute (no "/" nor drive letter). */
export function isArticleMediaPath(path: unknown): path is string {
  return (
    typeof path === "string" &&
    path !== "" &&
    !/^[A-Za-z]:[\\/]/.test(path) &&
    !path.startsWith("/") &&
    path.startsWith("articles/")
  );
}

export async function cleanSourceMarks(
  sourceId: string,
  kind: HighlightMarkKind,
  ids: readonly string[],
): Promise<void> {
  if (ids.length === 0) return;
  try {
    const [source] = await dbSelect<{ type: string; path: string | null }>(
      "SELECT type, path FROM sources WHERE id = $1",
      [sourceId],
    );
    if (!source || !ARTICLE_TYPES.has(source.type) || !isArticleMediaPath(source.path)) return;
    const html = await readArticleFile(source.path);
    const cleaned = removeHighlightMarks(html, kind, ids);
    if (cleaned !== null && cleaned !== html) await writeTextFile(source.path, cleaned);
  } catch (error) {
    console.warn(`[storage] failed to clean ${kind} highlight marks for source ${sourceId}`, error);
  }
}

/** Takes the marks of deleted cards out of the note of the topic they hung under. */
export async function cleanTopicNoteClozeMarks(
  topicId: string,
  itemIds: readonly string[],
): Promise<void> {
  try {
    const [topic] = await dbSelect<{ content: string }>(
      "SELECT content FROM topics WHERE id = $1",
      [topicId],
    );
    if (!topic?.content) return;
    const cleaned = removeHighlightMarks(topic.content, "cloze", itemIds);
    if (cleaned === null || cleaned === topic.content) return;
    await dbExecute("UPDATE topics SET content = $1, modified = $2 WHERE id = $3", [
      cleaned,
      Date.now(),
      topicId,
    ]);
  } catch (error) {
    console.warn(`[storage] failed to clean cloze highlight marks for topic ${topicId}`, error);
  }
}

/** Ids grouped by a key, groups and ids in first-seen order; rows without a key are skipped. */
export function groupIds<T>(
  rows: readonly T[],
  key: (row: T) => string | null | undefined,
  id: (row: T) => string,
): Map<string, string[]> {
  const groups = new Map<string, string[]>();
  for (const row of rows) {
    const k = key(row);
    if (!k) continue;
    const list = groups.get(k);
    if (list) list.push(id(row));
    else groups.set(k, [id(row)]);
  }
  return groups;
}
