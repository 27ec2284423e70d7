// The list queries behind the Queue area and the priority dialog: topics in
// priority order with keyset cursors, offset pages for the other sorts,
// cards by due or creation, the merged topic + card queue, full-text
// searches of both, counts, and the active queue's rank, histogram and
// neighbours. Every value is bound; keyset predicates follow the indexes
// idx_topics_keyset, idx_topics_state_due_id, idx_items_keyset and
// idx_items_qstatus_created, so deep pages never sort or scan the table.

import { dbSelect } from "../../storage/connection";
import { countOf } from "../../storage/repositories/common";
import type { ItemRow } from "../../storage/repositories/items";
import type { TopicTreeRow } from "../../storage/repositories/topics";
import { toFtsMatchQuery } from "../../storage/search";
import type { PriorityHistogramBucket } from "../scheduling/priority";
import type { TopicState } from "../scheduling/topicPatch";
import { exactMoveTopicLimit } from "../scheduling/topicSchedule";

export type QueueTopicRow = Omit<TopicTreeRow, "state"> & {
  state: TopicState;
  source_title: string | null;
};

export type QueueCardRow = ItemRow & { source_title: string | null };

export type MergedRow =
  | {
      kind: "topic";
      id: string;
      priority: number;
      due: number;
      source_title: string | null;
      topic: QueueTopicRow;
    }
  | {
      kind: "item";
      id: string;
      priority: number;
      due: number;
      source_title: string | null;
      item: QueueCardRow;
    };

export interface PriorityCursor {
  priority: number;
  due: number;
  id: string;
}
export interface DueCursor {
  due: number;
  id: string;
}
export interface CreatedCursor {
  key: number;
  id: string;
}
export interface MergedCursor {
  topic?: PriorityCursor | DueCursor;
  item?: DueCursor;
}

export type CardStatus = "normal" | "suspended";
export type CardSort = "due" | "newest" | "oldest";
export type QueueOrder = "queue" | "due";
export type TopicSort = "priority" | "due" | "a_factor" | "interval" | "title";

export interface QueueFilter {
  includeTopics: boolean;
  includeItems: boolean;
  topicState: TopicState;
  itemStatus: CardStatus;
}

export interface KeysetPage<T, C> {
  rows: T[];
  next: C | undefined;
}

const TOPIC_LIST_COLUMNS =
  "t.id, t.source_id, t.parent_id, t.deck_id, t.title, SUBSTR(t.content, 1, 200) AS content, t.locator, t.priority, t.a_factor, t.interval, t.due, t.state, t.sort_order, t.created, t.modified, s.title AS source_title";
const TOPICS_FROM = "FROM topics t LEFT JOIN sources s ON s.id = t.source_id";
const CARDS_FROM = "FROM items i LEFT JOIN sources s ON s.id = i.source_id";
const CARD_COLUMNS = "i.*, s.title AS source_title";

/** The keyset predicate of the priority order, exactly as the queue reads it. */
export const PRIORITY_KEYSET =
  "t.priority <= $2 AND ( t.priority < $2 OR t.due > $3 OR (t.due = $3 AND t.id > $4) )";

const lastOf = <T>(rows: T[]): T | undefined => rows[rows.length - 1];

export async function listTopicsKeyset(
  limit: number,
  cursor?: PriorityCursor,
  state: TopicState = "active",
  offset = 0,
): Promise<KeysetPage<QueueTopicRow, PriorityCursor>> {
  // Skipped rows are stepped over in the index alone: the key `offset` rows on
  // becomes the cursor, so no skipped row is joined or read.
  if (offset > 0) {
    const keys = cursor
      ? await dbSelect<PriorityCursor>(
          `SELECT t.priority, t.due, t.id FROM topics t WHERE t.state = $1 AND ${PRIORITY_KEYSET} ORDER BY t.priority DESC, t.due ASC, t.id ASC LIMIT 1 OFFSET $5`,
          [state, cursor.priority, cursor.due, cursor.id, offset - 1],
        )
      : await dbSelect<PriorityCursor>(
          "SELECT t.priority, t.due, t.id FROM topics t WHERE t.state = $1 ORDER BY t.priority DESC, t.due ASC, t.id ASC LIMIT 1 OFFSET $2",
          [state, offset - 1],
        );
    const key = keys[0];
    if (!key) return { rows: [], next: undefined };
    return listTopicsKeyset(limit, key, state, 0);
  }
  const rows = cursor
    ? await dbSelect<QueueTopicRow>(
        `SELECT ${TOPIC_LIST_COLUMNS} ${TOPICS_FROM} WHERE t.state = $1 AND ${PRIORITY_KEYSET} ORDER BY t.priority DESC, t.due ASC, t.id ASC LIMIT $5`,
        [state, cursor.priority, cursor.due, cursor.id, limit],
      )
    : await dbSelect<QueueTopicRow>(
        `SELECT ${TOPIC_LIST_COLUMNS} ${TOPICS_FROM} WHERE t.state = $1 ORDER BY t.priority DESC, t.due ASC, t.id ASC LIMIT $2`,
        [state, limit],
      );
  const last = lastOf(rows);
  const next =
    rows.length === limit && last
      ? { priority: last.priority, due: last.due, id: last.id }
      : undefined;
  return { rows, next };
}

/** Topics of the state in due order after the cursor. */
function listTopicsByDue(
  limit: number,
  cursor: DueCursor | undefined,
  state: TopicState,
): Promise<QueueTopicRow[]> {
  return cursor
    ? dbSelect<QueueTopicRow>(
        `SELECT ${TOPIC_LIST_COLUMNS} ${TOPICS_FROM} WHERE t.state = $1 AND (t.due > $2 OR (t.due = $2 AND t.id > $3)) ORDER BY t.due ASC, t.id ASC LIMIT $4`,
        [state, cursor.due, cursor.id, limit],
      )
    : dbSelect<QueueTopicRow>(
        `SELECT ${TOPIC_LIST_COLUMNS} ${TOPICS_FROM} WHERE t.state = $1 ORDER BY t.due ASC, t.id ASC LIMIT $2`,
        [state, limit],
      );
}

const SORT_COLUMNS: Record<TopicSort, string> = {
  priority: "t.priority",
  due: "t.due",
  a_factor: "t.a_factor",
  interval: "t.interval",
  title: "t.title COLLATE NOCASE",
};

export interface TopicsPageOptions {
  search?: string;
  sortBy?: TopicSort;
  sortDir?: "asc" | "desc";
  state?: TopicState;
}

export function defaultSortDir(sortBy: TopicSort): "asc" | "desc" {
  return sortBy === "priority" ? "desc" : "asc";
}

export function listTopicsPage(
  limit: number,
  offset: number,
  options: TopicsPageOptions = {},
): Promise<QueueTopicRow[]> {
  const sortBy = options.sortBy ?? "priority";
  const dir = (options.sortDir ?? defaultSortDir(sortBy)) === "desc" ? "DESC" : "ASC";
  const order = `ORDER BY ${SORT_COLUMNS[sortBy]} ${dir}, t.due ASC`;
  const state = options.state ?? "active";
  const match = options.search ? toFtsMatchQuery(options.search) : null;
  if (match !== null) {
    return dbSelect<QueueTopicRow>(
      `SELECT ${TOPIC_LIST_COLUMNS} FROM topics_fts f JOIN topics t ON t.id = f.id LEFT JOIN sources s ON s.id = t.source_id WHERE topics_fts MATCH $1 AND t.state = $2 ${order} LIMIT $3 OFFSET $4`,
      [match, state, limit, offset],
    );
  }
  return dbSelect<QueueTopicRow>(
    `SELECT ${TOPIC_LIST_COLUMNS} ${TOPICS_FROM} WHERE t.state = $1 ${order} LIMIT $2 OFFSET $3`,
    [state, limit, offset],
  );
}

export async function countTopics(search: string | undefined, state: TopicState): Promise<number> {
  const match = search ? toFtsMatchQuery(search) : null;
  if (match !== null) {
    return countOf(
      await dbSelect<{ n: number }>(
        "SELECT COUNT(*) AS n FROM topics_fts f JOIN topics t ON t.id = f.id WHERE topics_fts MATCH $1 AND t.state = $2",
        [match, state],
      ),
    );
  }
  return countOf(
    await dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM topics WHERE state = $1", [state]),
  );
}

async function countCards(search: string | undefined, status: CardStatus): Promise<number> {
  const match = search ? toFtsMatchQuery(search) : null;
  if (match !== null) {
    return countOf(
      await dbSelect<{ n: number }>(
        "SELECT COUNT(*) AS n FROM items_fts f JOIN items i ON i.id = f.id WHERE items_fts MATCH $1 AND i.queue_status = $2",
        [match, status],
      ),
    );
  }
  return countOf(
    await dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM items WHERE queue_status = $1", [
      status,
    ]),
  );
}

export async function countQueueRows(filter: QueueFilter, search?: string): Promise<number> {
  const [topics, cards] = await Promise.all([
    filter.includeTopics ? countTopics(search, filter.topicState) : 0,
    filter.includeItems ? countCards(search, filter.itemStatus) : 0,
  ]);
  return topics + cards;
}

const CARD_ORDERS: Record<CardSort, { order: string; after: string; key: "due" | "created" }> = {
  due: {
    order: "i.due ASC, i.id ASC",
    after: "(i.due > $2 OR (i.due = $2 AND i.id > $3))",
    key: "due",
  },
  newest: {
    order: "i.created DESC, i.id DESC",
    after: "(i.created < $2 OR (i.created = $2 AND i.id < $3))",
    key: "created",
  },
  oldest: {
    order: "i.created ASC, i.id ASC",
    after: "(i.created > $2 OR (i.created = $2 AND i.id > $3))",
    key: "created",
  },
};

/** Cards of a queue status in the sort, `skip` rows after the cursor (skipped in the index alone). */
export async function listCardsPage(
  limit: number,
  cursor: CreatedCursor | DueCursor | undefined,
  skip: number,
  status: CardStatus,
  sort: CardSort = "due",
): Promise<KeysetPage<QueueCardRow, CreatedCursor>> {
  const o = CARD_ORDERS[sort];
  let after: CreatedCursor | undefined = cursor
    ? { key: "key" in cursor ? cursor.key : cursor.due, id: cursor.id }
    : undefined;
  if (skip > 0) {
    const keys = after
      ? await dbSelect<CreatedCursor>(
          `SELECT i.${o.key} AS key, i.id FROM items i WHERE i.queue_status = $1 AND ${o.after} ORDER BY ${o.order} LIMIT 1 OFFSET $4`,
          [status, after.key, after.id, skip - 1],
        )
      : await dbSelect<CreatedCursor>(
          `SELECT i.${o.key} AS key, i.id FROM items i WHERE i.queue_status = $1 ORDER BY ${o.order} LIMIT 1 OFFSET $2`,
          [status, skip - 1],
        );
    after = keys[0];
    if (!after) return { rows: [], next: undefined };
  }
  const rows = after
    ? await dbSelect<QueueCardRow>(
        `SELECT ${CARD_COLUMNS} ${CARDS_FROM} WHERE i.queue_status = $1 AND ${o.after} ORDER BY ${o.order} LIMIT $4`,
        [status, after.key, after.id, limit],
      )
    : await dbSelect<QueueCardRow>(
        `SELECT ${CARD_COLUMNS} ${CARDS_FROM} WHERE i.queue_status = $1 ORDER BY ${o.order} LIMIT $2`,
        [status, limit],
      );
  const last = lastOf(rows);
  const next = rows.length === limit && last ? { key: last[o.key], id: last.id } : undefined;
  return { rows, next };
}

/** The same over the card full-text index (offset pages; a search is a small set). */
export function searchCards(
  limit: number,
  skip: number,
  text: string,
  status: CardStatus,
  sort: CardSort = "due",
): Promise<QueueCardRow[]> {
  const match = toFtsMatchQuery(text);
  if (match === null)
    return listCardsPage(limit, undefined, skip, status, sort).then((p) => p.rows);
  return dbSelect<QueueCardRow>(
    `SELECT ${CARD_COLUMNS} FROM items_fts f JOIN items i ON i.id = f.id LEFT JOIN sources s ON s.id = i.source_id WHERE items_fts MATCH $1 AND i.queue_status = $2 ORDER BY ${CARD_ORDERS[sort].order} LIMIT $3 OFFSET $4`,
    [match, status, limit, skip],
  );
}

export const mergedTopicRow = (t: QueueTopicRow): MergedRow => ({
  kind: "topic",
  id: t.id,
  priority: t.priority,
  due: t.due,
  source_title: t.source_title,
  topic: t,
});
export const mergedCardRow = (i: QueueCardRow): MergedRow => ({
  kind: "item",
  id: i.id,
  priority: 0.5,
  due: i.due,
  source_title: i.source_title,
  item: i,
});

const byId = (a: MergedRow, b: MergedRow) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export const mergedComparators: Record<QueueOrder, (a: MergedRow, b: MergedRow) => number> = {
  queue: (a, b) => b.priority - a.priority || a.due - b.due || byId(a, b),
  due: (a, b) => a.due - b.due || byId(a, b),
};

/** Merges two lists each already in the order; keeps the first n. */
function mergeSorted(a: MergedRow[], b: MergedRow[], order: QueueOrder, n: number): MergedRow[] {
  const cmp = mergedComparators[order];
  const out: MergedRow[] = [];
  let i = 0;
  let j = 0;
  while (out.length < n && (i < a.length || j < b.length)) {
    const x = a[i];
    const y = b[j];
    if (y === undefined || (x !== undefined && cmp(x, y) <= 0)) {
      out.push(x as MergedRow);
      i++;
    } else {
      out.push(y);
      j++;
    }
  }
  return out;
}

function topicCursorOf(row: QueueTopicRow, order: QueueOrder): PriorityCursor | DueCursor {
  return order === "queue"
    ? { priority: row.priority, due: row.due, id: row.id }
    : { due: row.due, id: row.id };
}

function pageOfMerged(
  merged: MergedRow[],
  skip: number,
  cursor: MergedCursor,
  order: QueueOrder,
): KeysetPage<MergedRow, MergedCursor> {
  let topic = cursor.topic;
  let item = cursor.item;
  for (const row of merged) {
    if (row.kind === "topic") topic = topicCursorOf(row.topic, order);
    else item = { due: row.item.due, id: row.item.id };
  }
  return { rows: merged.slice(skip), next: { topic, item } };
}

/** Topics and cards together in queue or due order, `skip` rows after the cursors. */
export async function listQueuePage(
  limit: number,
  cursor: MergedCursor,
  skip: number,
  filter: QueueFilter,
  order: QueueOrder = "queue",
): Promise<KeysetPage<MergedRow, MergedCursor>> {
  const n = skip + limit;
  const [topics, cards] = await Promise.all([
    filter.includeTopics
      ? order === "queue"
        ? listTopicsKeyset(n, cursor.topic as PriorityCursor | undefined, filter.topicState).then(
            (p) => p.rows,
          )
        : listTopicsByDue(n, cursor.topic as DueCursor | undefined, filter.topicState)
      : Promise.resolve([]),
    filter.includeItems
      ? listCardsPage(n, cursor.item, 0, filter.itemStatus, "due").then((p) => p.rows)
      : Promise.resolve([]),
  ]);
  const merged = mergeSorted(topics.map(mergedTopicRow), cards.map(mergedCardRow), order, n);
  return pageOfMerged(merged, skip, cursor, order);
}

/** The merged list over the full-text tables; without usable words, the plain queue from the start. */
export async function searchQueue(
  limit: number,
  skip: number,
  text: string,
  filter: QueueFilter,
  order: QueueOrder = "queue",
): Promise<MergedRow[]> {
  const match = toFtsMatchQuery(text);
  if (match === null) return (await listQueuePage(limit, {}, skip, filter, order)).rows;
  const n = skip + limit;
  const topicOrder =
    order === "queue" ? "t.priority DESC, t.due ASC, t.id ASC" : "t.due ASC, t.id ASC";
  const [topics, cards] = await Promise.all([
    filter.includeTopics
      ? dbSelect<QueueTopicRow>(
          `SELECT ${TOPIC_LIST_COLUMNS} FROM topics_fts f JOIN topics t ON t.id = f.id LEFT JOIN sources s ON s.id = t.source_id WHERE topics_fts MATCH $1 AND t.state = $2 ORDER BY ${topicOrder} LIMIT $3`,
          [match, filter.topicState, n],
        )
      : Promise.resolve([]),
    filter.includeItems ? searchCards(n, 0, text, filter.itemStatus, "due") : Promise.resolve([]),
  ]);
  return mergeSorted(topics.map(mergedTopicRow), cards.map(mergedCardRow), order, n).slice(skip);
}

/** 1-based rank of the topic among active topics in queue order, and their number. */
export async function topicQueuePosition(
  id: string,
): Promise<{ position: number; total: number } | null> {
  const rows = await dbSelect<{ priority: number; due: number }>(
    "SELECT priority, due FROM topics WHERE id = $1",
    [id],
  );
  const self = rows[0];
  if (!self) return null;
  const [before, total] = await Promise.all([
    dbSelect<{ n: number }>(
      "SELECT COUNT(*) AS n FROM topics WHERE state = 'active' AND priority >= $1 AND (priority > $1 OR due < $2 OR (due = $2 AND id < $3))",
      [self.priority, self.due, id],
    ),
    dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM topics WHERE state = 'active'"),
  ]);
  return { position: 1 + countOf(before), total: countOf(total) };
}

export const PRIORITY_HISTOGRAM_SQL =
  "SELECT CAST(priority * 1000 AS INTEGER) AS bucket, COUNT(*) AS n FROM topics WHERE state = $1 GROUP BY bucket ORDER BY bucket DESC";

export async function priorityHistogram(
  state: TopicState = "active",
): Promise<PriorityHistogramBucket[]> {
  const rows = await dbSelect<{ bucket: number; n: number }>(PRIORITY_HISTOGRAM_SQL, [state]);
  return rows.map((r) => ({
    hi: Math.min(1, (r.bucket + 1) / 1000),
    lo: r.bucket / 1000,
    count: Number(r.n),
  }));
}

export interface MoveListTopic {
  id: string;
  title: string;
  priority: number;
  due: number;
}

/** Up to one more than the exact-move limit of active topics, in queue order. */
export function listActiveTopicsForMove(): Promise<MoveListTopic[]> {
  return dbSelect<MoveListTopic>(
    "SELECT id, title, priority, due FROM topics WHERE state = 'active' ORDER BY priority DESC, due ASC, id ASC LIMIT $1",
    [exactMoveTopicLimit + 1],
  );
}

const BEFORE_PLACE =
  "(priority > $1 OR (priority = $1 AND due < $2) OR (priority = $1 AND due = $2 AND id < $3))";
const AFTER_PLACE =
  "(priority < $1 OR (priority = $1 AND due > $2) OR (priority = $1 AND due = $2 AND id > $3))";

/** The nearest active topics (other than id) just before and just after a place in the queue. */
export async function queueNeighbours(
  priority: number,
  due: number,
  id: string,
): Promise<{ before: MoveListTopic | null; after: MoveListTopic | null }> {
  const params = [priority, due, id];
  const [before, after] = await Promise.all([
    dbSelect<MoveListTopic>(
      `SELECT id, title, priority, due FROM topics WHERE state = 'active' AND id <> $3 AND priority >= $1 AND ${BEFORE_PLACE} ORDER BY priority ASC, due DESC, id DESC LIMIT 1`,
      params,
    ),
    dbSelect<MoveListTopic>(
      `SELECT id, title, priority, due FROM topics WHERE state = 'active' AND id <> $3 AND priority <= $1 AND ${AFTER_PLACE} ORDER BY priority DESC, due ASC, id ASC LIMIT 1`,
      params,
    ),
  ]);
  return { before: before[0] ?? null, after: after[0] ?? null };
}
