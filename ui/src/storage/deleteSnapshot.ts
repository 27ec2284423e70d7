// Undo snapshots: the full rows a delete is about to remove, read before it
// runs, and written back as one atomic batch. Locator index rows are derived
// and rebuilt after the restore instead of being kept.

import { runAtomicBatch } from "./atomicBatch";
import { dbSelect } from "./connection";
import {
  type Cut,
  NESTED_SOURCES_SQL,
  SNAPSHOT_TABLES,
  type SnapshotTable,
  snapshotQuery,
  sourceCuts,
  topicCuts,
} from "./deleteStatements";
import {
  logLocatorIndexFailure,
  normalizeIndexableTopics,
  upsertLocatorIndexRows,
} from "./locatorIndex";
import { type BuiltStatement, placeholderList, type Row } from "./repositories/common";
import { runSerialized } from "./serializer";

export type DeleteSnapshot = Record<SnapshotTable, Row[]>;

export function emptyDeleteSnapshot(): DeleteSnapshot {
  return {
    sources: [],
    topics: [],
    items: [],
    bookmarks: [],
    object_tags: [],
    media: [],
    review_log: [],
  };
}

const rowKey = (table: SnapshotTable, row: Row): string =>
  table === "object_tags" ? `${row.tag_id}|${row.object_type}|${row.object_id}` : String(row.id);

/** Collects rows per table, keeping the first occurrence of each key. */
class SnapshotBuilder {
  readonly snapshot = emptyDeleteSnapshot();
  private readonly seen = new Map<SnapshotTable, Set<string>>(
    SNAPSHOT_TABLES.map((t) => [t, new Set<string>()]),
  );

  add(table: SnapshotTable, rows: readonly Row[]): void {
    const seen = this.seen.get(table) as Set<string>;
    for (const row of rows) {
      const key = rowKey(table, row);
      if (seen.has(key)) continue;
      seen.add(key);
      this.snapshot[table].push(row);
    }
  }
}

/** The sources whose root topic sits in the topic's subtree: a delete of it takes them whole. */
export async function nestedSourcesOf(topicId: string): Promise<string[]> {
  const rows = await dbSelect<{ source_id: string }>(NESTED_SOURCES_SQL, [topicId]);
  return rows.map((r) => r.source_id);
}

/** The cuts of a topic delete: every nested source whole, then the topic's subtree. */
export function topicDeleteCuts(topicId: string, nestedSources: readonly string[]): Cut[] {
  return [...nestedSources.flatMap(sourceCuts), ...topicCuts(topicId)];
}

/** Everything `deleteTopic` would remove, read one query after another. */
export async function snapshotTopicDelete(topicId: string): Promise<DeleteSnapshot> {
  const builder = new SnapshotBuilder();
  for (const cut of topicDeleteCuts(topicId, await nestedSourcesOf(topicId))) {
    const query = snapshotQuery(cut);
    if (!query) continue;
    builder.add(cut.table as SnapshotTable, await dbSelect<Row>(query.sql, query.params));
  }
  return builder.snapshot;
}

/** A card with its tag assignments, media rows and review history. */
export async function snapshotItemDelete(itemId: string): Promise<DeleteSnapshot> {
  const [items, objectTags, media, reviews] = await Promise.all([
    dbSelect<Row>("SELECT * FROM items WHERE id = $1", [itemId]),
    dbSelect<Row>("SELECT * FROM object_tags WHERE object_type='item' AND object_id = $1", [
      itemId,
    ]),
    dbSelect<Row>("SELECT * FROM media WHERE owner_type='item' AND owner_id = $1", [itemId]),
    dbSelect<Row>("SELECT * FROM review_log WHERE item_id = $1", [itemId]),
  ]);
  const builder = new SnapshotBuilder();
  builder.add("items", items);
  builder.add("object_tags", objectTags);
  builder.add("media", media);
  builder.add("review_log", reviews);
  return builder.snapshot;
}

/**
 * Topics ordered so that every parent inside the list comes before its
 * children, otherwise in list order; topics caught in a parent cycle follow at
 * the end in list order.
 */
export function parentsFirst(topics: readonly Row[]): Row[] {
  const ids = new Set(topics.map((t) => String(t.id)));
  const placed = new Set<string>();
  const waiting = new Map<string, Row[]>();
  const out: Row[] = [];
  const place = (first: Row) => {
    const stack = [first];
    while (stack.length > 0) {
      const topic = stack.pop() as Row;
      out.push(topic);
      placed.add(String(topic.id));
      const children = waiting.get(String(topic.id));
      if (children) {
        waiting.delete(String(topic.id));
        for (let i = children.length - 1; i >= 0; i--) stack.push(children[i] as Row);
      }
    }
  };
  for (const topic of topics) {
    const parent = topic.parent_id;
    if (parent == null || !ids.has(String(parent)) || placed.has(String(parent))) {
      place(topic);
    } else {
      const list = waiting.get(String(parent));
      if (list) list.push(topic);
      else waiting.set(String(parent), [topic]);
    }
  }
  for (const topic of topics) if (!placed.has(String(topic.id))) out.push(topic);
  return out;
}

const quoteIdentifier = (name: string) => `"${name.replaceAll('"', '""')}"`;

function insertStatement(table: SnapshotTable, row: Row): BuiltStatement {
  const columns = Object.keys(row);
  return {
    sql: `INSERT INTO ${table}(${columns.map(quoteIdentifier).join(",")}) VALUES(${placeholderList(columns.length)})`,
    params: columns.map((c) => row[c]),
  };
}

/** One INSERT per row, table by table, topics parents first. */
export function restoreStatements(snapshot: DeleteSnapshot): BuiltStatement[] {
  const statements: BuiltStatement[] = [];
  for (const table of SNAPSHOT_TABLES) {
    const rows = snapshot[table] ?? [];
    for (const row of table === "topics" ? parentsFirst(rows) : rows) {
      statements.push(insertStatement(table, row));
    }
  }
  return statements;
}

/**
 * Writes a snapshot back as one transaction. Restoring the same snapshot a
 * second time fails on the first primary key and so writes nothing. Foreign
 * keys are checked at the commit, so topics caught in a parent cycle (a
 * damaged file) come back too.
 */
export async function restoreDeleteSnapshot(snapshot: DeleteSnapshot): Promise<void> {
  const inserts = restoreStatements(snapshot);
  if (inserts.length === 0) return;
  await runSerialized(() =>
    runAtomicBatch([{ sql: "PRAGMA defer_foreign_keys = ON", params: [] }, ...inserts]),
  );
  try {
    await upsertLocatorIndexRows(normalizeIndexableTopics(snapshot.topics ?? []));
  } catch (error) {
    logLocatorIndexFailure("restore", error);
  }
}
