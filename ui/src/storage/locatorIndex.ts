// Rows of `topic_locator_index`: plain columns derived from a topic's locator
// JSON, so readers can ask which topics of a source lie near a position.
// The index is derived data; a missing row only hides a marker, so every
// maintenance failure is logged by the caller and never fails the topic write.

import { parseLocatorObject } from "../reading/locators/rootLocator";
import { dbExecute, dbSelect } from "./connection";
import { bulkInsert } from "./repositories/common";

export interface LocatorIndexFields {
  kind: string | null;
  time_start: number | null;
  time_end: number | null;
  page: number | null;
  order_index: number | null;
  anchor: string | null;
}

export interface IndexableTopic {
  id: string;
  source_id: string | null;
  locator: string | null;
  created: number;
}

export const LOCATOR_INDEX_COLUMNS = [
  "topic_id",
  "source_id",
  "kind",
  "time_start",
  "time_end",
  "page",
  "order_index",
  "anchor",
  "created",
] as const;

export type LocatorIndexRow = [
  string,
  string,
  string | null,
  number | null,
  number | null,
  number | null,
  number | null,
  string | null,
  number,
];

function num(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function firstNum(...values: unknown[]): number | null {
  for (const v of values) {
    const n = num(v);
    if (n !== null) return n;
  }
  return null;
}

export function deriveLocatorIndexFields(
  locator: string | null | undefined,
): LocatorIndexFields | null {
  const obj = parseLocatorObject(locator);
  if (!obj) return null;
  const start = num(obj.start);
  const page = num(obj.page);
  let kind: string | null = null;
  if (typeof obj.kind === "string") kind = obj.kind;
  else if (start !== null) kind = "time";
  else if (page !== null) kind = "page";
  const fields: LocatorIndexFields = {
    kind,
    time_start: firstNum(obj.start, obj.position),
    time_end: firstNum(obj.end, obj.start, obj.position),
    page: page === null ? null : Math.trunc(page),
    order_index: firstNum(obj.order, obj.headingIndex),
    anchor: typeof obj.anchor === "string" ? obj.anchor : null,
  };
  const empty =
    fields.kind === null &&
    fields.time_start === null &&
    fields.page === null &&
    fields.order_index === null &&
    fields.anchor === null;
  return empty ? null : fields;
}

export function locatorIndexRow(topic: IndexableTopic): LocatorIndexRow | null {
  if (!topic.source_id) return null;
  const f = deriveLocatorIndexFields(topic.locator);
  if (!f) return null;
  return [
    topic.id,
    topic.source_id,
    f.kind,
    f.time_start,
    f.time_end,
    f.page,
    f.order_index,
    f.anchor,
    topic.created,
  ];
}

export const DELETE_LOCATOR_INDEX_ROW_SQL = "DELETE FROM topic_locator_index WHERE topic_id = $1";

export const UPSERT_LOCATOR_INDEX_ROW_SQL =
  "INSERT OR REPLACE INTO topic_locator_index( topic_id, source_id, kind, time_start, time_end, page, order_index, anchor, created ) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9)";

/** Restored rows come from JSON snapshots: hold them to the shapes the index needs. */
export function normalizeIndexableTopics(
  rows: ReadonlyArray<Record<string, unknown>>,
): IndexableTopic[] {
  const out: IndexableTopic[] = [];
  for (const row of rows) {
    const id = typeof row.id === "string" ? row.id : "";
    if (!id) continue;
    const created =
      typeof row.created === "number" && Number.isFinite(row.created) ? row.created : 0;
    out.push({
      id,
      source_id: typeof row.source_id === "string" ? row.source_id : null,
      locator: typeof row.locator === "string" ? row.locator : null,
      created,
    });
  }
  return out;
}

export function logLocatorIndexFailure(what: string, error: unknown): void {
  console.warn(
    `[storage] topic locator index ${what} failed; marker reads will use fallback paths`,
    error,
  );
}

/** Replaces one topic's index row (or removes it when the locator gives none). */
export async function rebuildLocatorIndexRow(topic: IndexableTopic): Promise<void> {
  await dbExecute(DELETE_LOCATOR_INDEX_ROW_SQL, [topic.id]);
  const row = locatorIndexRow(topic);
  if (row) await dbExecute(UPSERT_LOCATOR_INDEX_ROW_SQL, row);
}

/** rebuildLocatorIndexRow as statements, for a batch that also writes the topic. */
export function locatorIndexStatements(
  topic: IndexableTopic,
): Array<{ sql: string; params: unknown[] }> {
  const row = locatorIndexRow(topic);
  const remove = { sql: DELETE_LOCATOR_INDEX_ROW_SQL, params: [topic.id] };
  return row ? [remove, { sql: UPSERT_LOCATOR_INDEX_ROW_SQL, params: row }] : [remove];
}

/** Writes the rows of the topics that have one; topics without a row are left alone. */
export async function upsertLocatorIndexRows(topics: readonly IndexableTopic[]): Promise<void> {
  const rows = topics.map(locatorIndexRow).filter((r): r is LocatorIndexRow => r !== null);
  await bulkInsert("topic_locator_index", LOCATOR_INDEX_COLUMNS, rows, "INSERT OR REPLACE");
}

/** Sets a topic's locator and replaces its index row (an index failure is only logged). */
export async function updateTopicLocator(id: string, locatorJson: string | null): Promise<void> {
  await dbExecute("UPDATE topics SET locator = $1, modified = $2 WHERE id = $3", [
    locatorJson,
    Date.now(),
    id,
  ]);
  try {
    const rows = await dbSelect<IndexableTopic>(
      "SELECT id, source_id, locator, created FROM topics WHERE id = $1",
      [id],
    );
    if (rows[0]) await rebuildLocatorIndexRow(rows[0]);
  } catch (error) {
    logLocatorIndexFailure("locator update", error);
  }
}
