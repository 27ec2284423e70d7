// Re-pointing a source at a moved file: its path, and `file` in every locator
// of its topics, cards and bookmarks that named the old path, all or nothing.

import { parseLocatorObject } from "../reading/locators/rootLocator";
import { runAtomicBatch } from "./atomicBatch";
import { dbExecute, dbSelect } from "./connection";
import {
  DELETE_LOCATOR_INDEX_ROW_SQL,
  type IndexableTopic,
  locatorIndexRow,
  UPSERT_LOCATOR_INDEX_ROW_SQL,
} from "./locatorIndex";
import type { BuiltStatement } from "./repositories/common";
import { runSerialized } from "./serializer";

export interface RelinkStore {
  exec(sql: string, params: unknown[]): Promise<unknown>;
  query<T>(sql: string, params: unknown[]): Promise<T[]>;
  /** Absent: the writes run one by one inside the write serialiser. */
  execBatchAtomic?(statements: BuiltStatement[]): Promise<void>;
}

/** The locator with `file` replaced (keys in their old order), or null when it named another file. */
export function relinkLocator(
  locator: string | null,
  oldPath: string,
  newPath: string,
): string | null {
  const obj = parseLocatorObject(locator);
  if (!obj || obj.file !== oldPath) return null;
  obj.file = newPath;
  return JSON.stringify(obj);
}

export async function relinkSourcePath(
  store: RelinkStore,
  sourceId: string,
  newPath: string,
  now: number,
): Promise<void> {
  const sourceUpdate: BuiltStatement = {
    sql: "UPDATE sources SET path = $1, modified = $2 WHERE id = $3",
    params: [newPath, now, sourceId],
  };
  const old = (
    await store.query<{ path: string | null }>("SELECT path FROM sources WHERE id = $1", [sourceId])
  )[0]?.path;
  if (!old || old === newPath) {
    await store.exec(sourceUpdate.sql, sourceUpdate.params);
    return;
  }
  const [topics, cards, bookmarks] = await Promise.all([
    store.query<IndexableTopic>(
      "SELECT id, source_id, locator, created FROM topics WHERE source_id = $1 AND locator IS NOT NULL",
      [sourceId],
    ),
    store.query<{ id: string; locator: string }>(
      "SELECT id, locator FROM items WHERE source_id = $1 AND locator IS NOT NULL",
      [sourceId],
    ),
    store.query<{ id: string; locator: string }>(
      "SELECT id, locator FROM bookmarks WHERE source_id = $1 AND locator IS NOT NULL",
      [sourceId],
    ),
  ]);
  const statements: BuiltStatement[] = [sourceUpdate];
  for (const topic of topics) {
    const locator = relinkLocator(topic.locator, old, newPath);
    if (locator === null) continue;
    statements.push({
      sql: "UPDATE topics SET locator = $1, modified = $2 WHERE id = $3",
      params: [locator, now, topic.id],
    });
    statements.push({ sql: DELETE_LOCATOR_INDEX_ROW_SQL, params: [topic.id] });
    const row = locatorIndexRow({ ...topic, locator });
    if (row) statements.push({ sql: UPSERT_LOCATOR_INDEX_ROW_SQL, params: row });
  }
  for (const [table, rows] of [
    ["items", cards],
    ["bookmarks", bookmarks],
  ] as const) {
    for (const r of rows) {
      const locator = relinkLocator(r.locator, old, newPath);
      if (locator === null) continue;
      statements.push({
        sql: `UPDATE ${table} SET locator = $1, modified = $2 WHERE id = $3`,
        params: [locator, now, r.id],
      });
    }
  }
  const { execBatchAtomic } = store;
  await runSerialized(async () => {
    if (execBatchAtomic) return execBatchAtomic(statements);
    for (const s of statements) await store.exec(s.sql, s.params);
  });
}

export function relinkSource(sourceId: string, newPath: string): Promise<void> {
  return relinkSourcePath(
    {
      exec: dbExecute,
      query: dbSelect,
      execBatchAtomic: (statements) => runAtomicBatch(statements, { requireAtomic: true }),
    },
    sourceId,
    newPath,
    Date.now(),
  );
}
