// Deleting a source, a topic or cards with everything that hangs under them,
// as one atomic batch inside the write serialiser; then the highlight marks of
// what was deleted are taken out of article files and notes. A caller that
// offers undo takes a snapshot first (deleteSnapshot.ts) and restores it.

import { runAtomicBatch } from "./atomicBatch";
import { dbSelect } from "./connection";
import { nestedSourcesOf, topicDeleteCuts } from "./deleteSnapshot";
import { deleteStatement, sourceCuts, TOPIC_SUBTREE_CTE } from "./deleteStatements";
import { cleanSourceMarks, cleanTopicNoteClozeMarks, groupIds } from "./markCleaning";
import { type BuiltStatement, chunked, IN_CHUNK, placeholderList } from "./repositories/common";
import { getTopic } from "./repositories/topics";
import { runSerialized } from "./serializer";

export {
  type DeleteSnapshot,
  emptyDeleteSnapshot,
  restoreDeleteSnapshot,
  snapshotItemDelete,
  snapshotTopicDelete,
} from "./deleteSnapshot";
export { type HighlightMarkKind, removeHighlightMarks } from "./highlightMarks";

export interface DeleteImpact {
  sources: number;
  topics: number;
  cards: number;
}

function runDeleteBatch(statements: BuiltStatement[]): Promise<void> {
  return runSerialized(() => runAtomicBatch(statements));
}

export async function deleteSource(sourceId: string): Promise<void> {
  await runDeleteBatch(sourceCuts(sourceId).map(deleteStatement));
}

export function corruptRootText(topicId: string, parentId: string, parentSourceId: string): string {
  return `Refusing to delete topic ${topicId}: the cascade would also remove its parent ${parentId} (source ${parentSourceId}), which sits above it in the tree — a sign of a corrupt is_root flag. Aborting to protect the parent source and its other extracts.`;
}

interface MarksToClean {
  extracts: Map<string, string[]>;
  clozes: Map<string, string[]>;
}

async function collectSubtreeMarks(topicId: string): Promise<MarksToClean> {
  const [topics, cards] = await Promise.all([
    dbSelect<{ id: string; source_id: string | null }>(
      `${TOPIC_SUBTREE_CTE} SELECT id, source_id FROM topics WHERE id IN (SELECT id FROM sub)`,
      [topicId],
    ),
    dbSelect<{ id: string; source_id: string | null }>(
      `${TOPIC_SUBTREE_CTE} SELECT i.id, COALESCE(i.source_id, t.source_id) AS source_id FROM items i LEFT JOIN topics t ON t.id = i.parent_id WHERE i.parent_id IN (SELECT id FROM sub)`,
      [topicId],
    ),
  ]);
  const bySource = (rows: Array<{ id: string; source_id: string | null }>) =>
    groupIds(
      rows,
      (r) => r.source_id,
      (r) => r.id,
    );
  return { extracts: bySource(topics), clozes: bySource(cards) };
}

/**
 * Deletes a topic, everything below it and every source whose root topic sits
 * below it. Refuses, deleting nothing, when that would take the topic's own
 * parent's source (a root flag set where it does not belong).
 */
export async function deleteTopic(topicId: string): Promise<void> {
  const topic = await getTopic(topicId);
  const nested = await nestedSourcesOf(topicId);
  const ownSourceGoes = topic?.source_id != null && nested.includes(topic.source_id);
  const marks = ownSourceGoes ? null : await collectSubtreeMarks(topicId);

  if (topic?.parent_id) {
    const parent = await getTopic(topic.parent_id);
    if (parent?.source_id && nested.includes(parent.source_id)) {
      throw new Error(corruptRootText(topicId, parent.id, parent.source_id));
    }
  }

  await runDeleteBatch(topicDeleteCuts(topicId, nested).map(deleteStatement));

  if (!marks) return;
  for (const source of nested) {
    marks.extracts.delete(source);
    marks.clozes.delete(source);
  }
  for (const [source, ids] of marks.extracts) await cleanSourceMarks(source, "extract", ids);
  for (const [source, ids] of marks.clozes) await cleanSourceMarks(source, "cloze", ids);
}

interface CardOwner {
  id: string;
  source_id: string | null;
  parent_id: string | null;
  parent_source_id: string | null;
}

function cardDeleteStatements(chunk: readonly string[], now: number): BuiltStatement[] {
  const list = placeholderList(chunk.length);
  return [
    {
      sql: `UPDATE obsidian_cards SET status='removed', removed_at=$1, modified=$2 WHERE status='active' AND item_id IN (${placeholderList(chunk.length, 3)})`,
      params: [now, now, ...chunk],
    },
    {
      sql: `DELETE FROM object_tags WHERE object_type='item' AND object_id IN (${list})`,
      params: [...chunk],
    },
    {
      sql: `DELETE FROM media WHERE owner_type='item' AND owner_id IN (${list})`,
      params: [...chunk],
    },
    { sql: `DELETE FROM review_log WHERE item_id IN (${list})`, params: [...chunk] },
    { sql: `DELETE FROM items WHERE id IN (${list})`, params: [...chunk] },
  ];
}

/** Deletes cards with their tags, media rows and history, all chunks in one transaction. */
export async function deleteItems(itemIds: readonly string[]): Promise<void> {
  const ids = [...new Set(itemIds.filter((id) => typeof id === "string" && id !== ""))];
  if (ids.length === 0) return;
  const chunks = chunked(ids, IN_CHUNK);

  const owners: CardOwner[] = [];
  for (const chunk of chunks) {
    owners.push(
      ...(await dbSelect<CardOwner>(
        `SELECT i.id, i.source_id, i.parent_id, t.source_id AS parent_source_id FROM items i LEFT JOIN topics t ON t.id = i.parent_id WHERE i.id IN (${placeholderList(chunk.length)})`,
        chunk,
      )),
    );
  }

  const now = Date.now();
  await runDeleteBatch(chunks.flatMap((chunk) => cardDeleteStatements(chunk, now)));

  const bySource = groupIds(
    owners,
    (o) => o.source_id ?? o.parent_source_id,
    (o) => o.id,
  );
  for (const [source, cardIds] of bySource) await cleanSourceMarks(source, "cloze", cardIds);
  const byParent = groupIds(
    owners,
    (o) => o.parent_id,
    (o) => o.id,
  );
  for (const [parent, cardIds] of byParent) await cleanTopicNoteClozeMarks(parent, cardIds);
}

export function deleteItem(id: string): Promise<void> {
  return deleteItems([id]);
}

const DELETE_IMPACT_SQL =
  "WITH RECURSIVE topic_sub(id) AS ( SELECT $1 UNION SELECT t.id FROM topics t JOIN topic_sub s ON t.parent_id = s.id ), nested_sources(source_id) AS ( SELECT DISTINCT source_id FROM topics WHERE id IN (SELECT id FROM topic_sub) AND source_id IS NOT NULL AND is_root = 1 ), source_sub(id) AS ( SELECT id FROM topics WHERE source_id IN (SELECT source_id FROM nested_sources) UNION SELECT t.id FROM topics t JOIN source_sub s ON t.parent_id = s.id ), delete_topics(id) AS ( SELECT id FROM topic_sub UNION SELECT id FROM source_sub ), delete_items(id) AS ( SELECT id FROM items WHERE parent_id IN (SELECT id FROM delete_topics) UNION SELECT id FROM items WHERE source_id IN (SELECT source_id FROM nested_sources) ) SELECT (SELECT COUNT(*) FROM nested_sources) AS sources, (SELECT COUNT(*) FROM delete_topics) AS topics, (SELECT COUNT(*) FROM delete_items) AS cards";

const count = (value: unknown): number => {
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
};

/** What a topic delete would take, for the confirmation; the topic itself always counts. */
export async function getDeleteImpact(topicId: string): Promise<DeleteImpact> {
  const [row] = await dbSelect<Record<string, unknown>>(DELETE_IMPACT_SQL, [topicId]);
  return { sources: count(row?.sources), topics: count(row?.topics), cards: count(row?.cards) };
}
