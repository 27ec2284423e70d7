// The `topics` table: the knowledge tree of root topics, extracts and notes.

import { isRootLocator } from "../../reading/locators/rootLocator";
import { deckIdForStorageWith } from "../../study/decks/deckStorage";
import { defaultDeckId } from "../../study/decks/decks";
import { newTopicAFactor } from "../../study/scheduling/newItemDefaults";
import { dbExecute, dbSelect } from "../connection";
import {
  locatorIndexStatements,
  logLocatorIndexFailure,
  rebuildLocatorIndexRow,
  upsertLocatorIndexRows,
} from "../locatorIndex";
import {
  type BuiltStatement,
  bulkInsert,
  bulkInsertStatements,
  chunked,
  countOf,
  firstOrNull,
  IN_CHUNK,
  newId,
  pageOf,
  placeholderList,
  type RowPage,
  SUBTREE_CTE,
  TOPIC_TREE_COLUMNS,
  TREE_LIST_LIMIT,
} from "./common";

export interface TopicRow {
  id: string;
  source_id: string | null;
  parent_id: string | null;
  deck_id: string | null;
  title: string;
  content: string;
  locator: string | null;
  priority: number;
  a_factor: number;
  interval: number;
  due: number;
  state: string;
  is_root: number;
  sort_order: number;
  created: number;
  modified: number;
}

/** A topic as tree lists return it: content cut to 200 characters, no root flag. */
export type TopicTreeRow = Omit<TopicRow, "is_root">;

export type NewTopic = Partial<Omit<TopicRow, "is_root" | "created" | "modified">>;

export const TOPIC_COLUMNS = [
  "id",
  "source_id",
  "parent_id",
  "deck_id",
  "title",
  "content",
  "locator",
  "priority",
  "a_factor",
  "interval",
  "due",
  "state",
  "is_root",
  "sort_order",
  "created",
  "modified",
] as const;

function topicRow(fields: NewTopic, now: number, defaultId: string): TopicRow {
  const locator = fields.locator ?? null;
  return {
    id: fields.id ?? newId(),
    source_id: fields.source_id ?? null,
    parent_id: fields.parent_id ?? null,
    deck_id: deckIdForStorageWith(fields.deck_id, defaultId),
    title: fields.title ?? "",
    content: fields.content ?? "",
    locator,
    priority: fields.priority ?? 0.5,
    a_factor: fields.a_factor ?? newTopicAFactor(),
    interval: fields.interval ?? 0,
    due: fields.due ?? now,
    state: fields.state ?? "active",
    is_root: isRootLocator(locator) ? 1 : 0,
    sort_order: fields.sort_order ?? 0,
    created: now,
    modified: now,
  };
}

const rowValues = (row: TopicRow) => TOPIC_COLUMNS.map((c) => row[c]);

export function newTopicId(): string {
  return newId();
}

export async function insertTopic(fields: NewTopic): Promise<TopicRow> {
  const defaultId = fields.deck_id ? await defaultDeckId() : "";
  const row = topicRow(fields, Date.now(), defaultId);
  await dbExecute(
    `INSERT INTO topics(${TOPIC_COLUMNS.join(",")}) VALUES(${TOPIC_COLUMNS.map((_, i) => `$${i + 1}`).join(",")})`,
    rowValues(row),
  );
  try {
    await rebuildLocatorIndexRow(row);
  } catch (error) {
    logLocatorIndexFailure("insert", error);
  }
  return row;
}

export async function insertTopics(list: readonly NewTopic[]): Promise<TopicRow[]> {
  if (list.length === 0) return [];
  const now = Date.now();
  const defaultId = await defaultDeckId();
  const rows = list.map((fields) => topicRow(fields, now, defaultId));
  await bulkInsert("topics", TOPIC_COLUMNS, rows.map(rowValues));
  try {
    await upsertLocatorIndexRows(rows);
  } catch (error) {
    logLocatorIndexFailure("bulk insert", error);
  }
  return rows;
}

/** New topics as batch statements (rows and their locator index rows), for writes that must land together. */
export async function topicInsertStatements(
  list: readonly NewTopic[],
): Promise<{ rows: TopicRow[]; statements: BuiltStatement[] }> {
  if (list.length === 0) return { rows: [], statements: [] };
  const defaultId = list.some((t) => t.deck_id) ? await defaultDeckId() : "";
  const rows = list.map((fields) => topicRow(fields, Date.now(), defaultId));
  const statements = bulkInsertStatements("topics", TOPIC_COLUMNS, rows.map(rowValues));
  for (const row of rows) statements.push(...locatorIndexStatements(row));
  return { rows, statements };
}

export async function getTopic(id: string): Promise<TopicRow | null> {
  return firstOrNull(await dbSelect<TopicRow>("SELECT * FROM topics WHERE id = $1", [id]));
}

export function listTopicsBySource(
  sourceId: string,
  limit = TREE_LIST_LIMIT,
): Promise<TopicTreeRow[]> {
  return dbSelect<TopicTreeRow>(
    `SELECT ${TOPIC_TREE_COLUMNS} FROM topics WHERE source_id = $1 ORDER BY created ASC LIMIT $2`,
    [sourceId, limit],
  );
}

export function listRootTopics(sourceId: string): Promise<TopicTreeRow[]> {
  return dbSelect<TopicTreeRow>(
    `SELECT ${TOPIC_TREE_COLUMNS} FROM topics WHERE source_id = $1 AND is_root = 1 ORDER BY created ASC`,
    [sourceId],
  );
}

/** The root topics of several sources, oldest first. */
export function listRootTopicsOf(sourceIds: readonly string[]): Promise<TopicTreeRow[]> {
  return dbSelect<TopicTreeRow>(
    `SELECT ${TOPIC_TREE_COLUMNS} FROM topics WHERE source_id IN (SELECT value FROM json_each($1)) AND is_root = 1 ORDER BY created ASC`,
    [JSON.stringify(sourceIds)],
  );
}

export function listChildTopics(
  parentId: string,
  limit = TREE_LIST_LIMIT,
): Promise<TopicTreeRow[]> {
  return dbSelect<TopicTreeRow>(
    `SELECT ${TOPIC_TREE_COLUMNS} FROM topics WHERE parent_id = $1 ORDER BY sort_order ASC, created ASC LIMIT $2`,
    [parentId, limit],
  );
}

export async function listChildTopicsPage(
  parentId: string,
  limit = TREE_LIST_LIMIT,
): Promise<RowPage<TopicTreeRow>> {
  return pageOf(await listChildTopics(parentId, limit + 1), limit);
}

export function listTopLevelTopics(limit = TREE_LIST_LIMIT, offset = 0): Promise<TopicTreeRow[]> {
  return dbSelect<TopicTreeRow>(
    `SELECT ${TOPIC_TREE_COLUMNS} FROM topics WHERE parent_id IS NULL ORDER BY sort_order ASC, created ASC LIMIT $1 OFFSET $2`,
    [limit, offset],
  );
}

export async function listTopLevelTopicsPage(
  limit = TREE_LIST_LIMIT,
): Promise<RowPage<TopicTreeRow>> {
  return pageOf(await listTopLevelTopics(limit + 1, 0), limit);
}

export async function topicExists(id: string): Promise<boolean> {
  const rows = await dbSelect("SELECT 1 AS present FROM topics WHERE id = $1 LIMIT 1", [id]);
  return rows.length > 0;
}

export async function moveTopic(
  id: string,
  parentId: string | null,
  sortOrder: number,
): Promise<void> {
  await dbExecute(
    "UPDATE topics SET parent_id = $1, sort_order = $2, modified = $3 WHERE id = $4",
    [parentId, sortOrder, Date.now(), id],
  );
}

export async function updateTopicContent(id: string, content: string): Promise<void> {
  await dbExecute("UPDATE topics SET content = $1, modified = $2 WHERE id = $3", [
    content,
    Date.now(),
    id,
  ]);
}

/** An absent value keeps the stored one; a missing topic is no error. */
export async function updateTopicText(
  id: string,
  text: { title?: string; content?: string },
): Promise<void> {
  const topic = await getTopic(id);
  if (!topic) return;
  await dbExecute("UPDATE topics SET title = $1, content = $2, modified = $3 WHERE id = $4", [
    text.title ?? topic.title,
    text.content ?? topic.content,
    Date.now(),
    id,
  ]);
}

/** Every other top-level topic of the source moves under its root. */
export async function reparentUnderRootTopic(sourceId: string, rootId: string): Promise<void> {
  await dbExecute(
    "UPDATE topics SET parent_id = $1, modified = $2 WHERE source_id = $3 AND parent_id IS NULL AND id <> $1",
    [rootId, Date.now(), sourceId],
  );
}

/** reparentUnderRootTopic for several [source id, root id] pairs in one statement. */
export async function reparentUnderRootTopics(
  pairs: ReadonlyArray<readonly [string, string]>,
): Promise<void> {
  if (pairs.length === 0) return;
  await dbExecute(
    "UPDATE topics SET parent_id = m.root, modified = $2 FROM (SELECT json_extract(value, '$[0]') AS source, json_extract(value, '$[1]') AS root FROM json_each($1)) AS m WHERE topics.source_id = m.source AND topics.parent_id IS NULL AND topics.id <> m.root",
    [JSON.stringify(pairs), Date.now()],
  );
}

export async function setSubtreePriority(topicId: string, priority: number): Promise<number> {
  await dbExecute(
    `${SUBTREE_CTE} UPDATE topics SET priority = $2, modified = $3 WHERE id IN (SELECT id FROM sub)`,
    [topicId, priority, Date.now()],
  );
  return countSubtreeTopics(topicId);
}

/** The topic itself and all its descendants. */
export async function countSubtreeTopics(topicId: string): Promise<number> {
  return countOf(
    await dbSelect<{ n: number }>(`${SUBTREE_CTE} SELECT COUNT(*) AS n FROM sub`, [topicId]),
  );
}

/**
 * The largest `sort_order` at the top level (NULL when there is none), found
 * through the ordered parent index without reading the rows.
 */
export async function topLevelMaxSortOrder(): Promise<number | null> {
  const rows = await dbSelect<{ m: number | null }>(
    "SELECT MAX(sort_order) AS m FROM topics WHERE parent_id IS NULL",
  );
  const m = rows[0]?.m;
  return typeof m === "number" ? m : null;
}

/**
 * The ids of the topic's ancestors as stored now (in no set order). UNION
 * ends the walk on a `parent_id` cycle in a damaged file.
 */
export async function listAncestorIds(topicId: string): Promise<string[]> {
  const rows = await dbSelect<{ id: string }>(
    "WITH RECURSIVE up(id) AS ( SELECT parent_id FROM topics WHERE id = $1 AND parent_id IS NOT NULL UNION SELECT t.parent_id FROM topics t JOIN up u ON t.id = u.id WHERE t.parent_id IS NOT NULL ) SELECT id FROM up",
    [topicId],
  );
  return rows.map((r) => r.id);
}

/** Tree rows of the given topics as stored now; ids not found are left out. */
export async function getTopicTreeRows(ids: readonly string[]): Promise<TopicTreeRow[]> {
  const out: TopicTreeRow[] = [];
  for (const chunk of chunked([...new Set(ids)], IN_CHUNK)) {
    out.push(
      ...(await dbSelect<TopicTreeRow>(
        `SELECT ${TOPIC_TREE_COLUMNS} FROM topics WHERE id IN (${placeholderList(chunk.length)})`,
        chunk,
      )),
    );
  }
  return out;
}
