// The due queries of the study queue: small windows of due (or upcoming)
// topics and cards, in the orders the composer needs, limited to a source, a
// deck and a topic subtree. Every value is bound; $1 is always "now".

import { dbSelect } from "../../storage/connection";
import type { CardState } from "./cardScheduler";
import { mergeByDue } from "./queueSelection";
import { type DeckFilter, type DueTotals, deckFilterOf, type QueueRequest } from "./queueTypes";

/** Scope of a due query: a source, a deck and a topic subtree (topic and descendants). */
export interface DueScope {
  sourceId?: string;
  deck?: DeckFilter;
  topicId?: string;
}

export interface DueTopicRow {
  id: string;
  source_id: string | null;
  parent_id: string | null;
  deck_id: string | null;
  priority: number;
  interval: number | null;
  due: number;
  subject_id?: string | null;
}

export interface DueCardRow {
  id: string;
  source_id: string | null;
  parent_id: string | null;
  deck_id: string | null;
  due: number;
  state: CardState;
  stability?: number;
  subject_id?: string | null;
}

/** The minimum that the one-per-subject queries fetch before picking. */
export const SUBJECT_FETCH_MIN = 200;

const TOPIC_COLUMNS = "id, source_id, parent_id, deck_id, priority, interval, due";
const CARD_COLUMNS = "id, source_id, parent_id, deck_id, due, state";

// UNION: a parent cycle in a damaged file ends instead of recursing forever.
const SUBTREE_CTE =
  "WITH RECURSIVE sub(id) AS ( SELECT $2 UNION SELECT t.id FROM topics t JOIN sub s ON t.parent_id = s.id )";

/**
 * Builds one scoped statement: the subtree prefix (when scoped to a topic),
 * the filters in the order source, deck, and numbered parameters after now.
 */
export class ScopedSql {
  readonly params: unknown[];
  readonly prefix: string;
  private readonly filterText: string;

  constructor(now: number, scope: DueScope, table: "topics" | "items", alias = "") {
    this.params = [now];
    const col = (name: string) => (alias ? `${alias}.${name}` : name);
    const parts: string[] = [];
    if (scope.topicId !== undefined) {
      this.params.push(scope.topicId);
      this.prefix = SUBTREE_CTE;
      parts.push(
        table === "topics"
          ? `AND ${col("id")} IN (SELECT id FROM sub)`
          : `AND ${col("parent_id")} IN (SELECT id FROM sub)`,
      );
    } else {
      this.prefix = "";
    }
    if (scope.sourceId !== undefined)
      parts.push(`AND ${col("source_id")} = ${this.bind(scope.sourceId)}`);
    const deck = scope.deck ?? null;
    if (deck?.isDefault) parts.push(`AND ${col("deck_id")} IS NULL`);
    else if (deck) parts.push(`AND ${col("deck_id")} = ${this.bind(deck.deckId)}`);
    this.filterText = parts.join(" ");
  }

  /** Adds a value and answers its placeholder. */
  bind(value: unknown): string {
    this.params.push(value);
    return `$${this.params.length}`;
  }

  /** The scope's filters, to follow a WHERE condition. */
  get filters(): string {
    return this.filterText;
  }

  /** Joins the subtree CTE (if any) with further CTEs into one WITH clause. */
  withClause(...ctes: string[]): string {
    if (this.prefix) return [this.prefix, ...ctes].join(", ");
    return ctes.length > 0 ? `WITH RECURSIVE ${ctes.join(", ")}` : "";
  }
}

function joinSql(...parts: string[]): string {
  return parts.filter((p) => p.length > 0).join(" ");
}

/** One statement with its bound values. */
export interface SqlStatement {
  sql: string;
  params: unknown[];
}

const run = <T>(statement: SqlStatement) => dbSelect<T>(statement.sql, statement.params);

function topicWindow(
  now: number,
  n: number,
  scope: DueScope,
  condition: string,
  order: string,
): SqlStatement {
  const q = new ScopedSql(now, scope, "topics");
  const sql = joinSql(
    q.prefix,
    `SELECT ${TOPIC_COLUMNS} FROM topics WHERE ${condition}`,
    q.filters,
    `ORDER BY ${order} LIMIT ${q.bind(n)}`,
  );
  return { sql, params: q.params };
}

export const TOPIC_QUEUE_ORDER = "priority DESC, due ASC, id ASC";

export const dueTopicsByPriorityStatement = (now: number, n: number, scope: DueScope = {}) =>
  topicWindow(now, n, scope, "state='active' AND due <= $1", TOPIC_QUEUE_ORDER);

export const upcomingTopicsStatement = (now: number, n: number, scope: DueScope = {}) =>
  topicWindow(now, n, scope, "state='active' AND due > $1", "due ASC, priority DESC, id ASC");

export const dueTopicsInDocumentOrderStatement = (now: number, n: number, scope: DueScope = {}) =>
  topicWindow(now, n, scope, "state='active' AND due <= $1", "created ASC, id ASC");

export function dueTopicsByPriority(now: number, n: number, scope: DueScope = {}) {
  return run<DueTopicRow>(dueTopicsByPriorityStatement(now, n, scope));
}

export function upcomingTopics(now: number, n: number, scope: DueScope = {}) {
  return run<DueTopicRow>(upcomingTopicsStatement(now, n, scope));
}

export function dueTopicsInDocumentOrder(now: number, n: number, scope: DueScope = {}) {
  return run<DueTopicRow>(dueTopicsInDocumentOrderStatement(now, n, scope));
}

/** The best due topic of each subject (root topic), in queue order. */
export function dueTopicsOnePerSubject(now: number, n: number, scope: DueScope = {}) {
  return run<DueTopicRow>(dueTopicsOnePerSubjectStatement(now, n, scope));
}

export function dueTopicsOnePerSubjectStatement(
  now: number,
  n: number,
  scope: DueScope = {},
): SqlStatement {
  const q = new ScopedSql(now, scope, "topics");
  const dueTopics = joinSql(
    `due_topics AS (SELECT ${TOPIC_COLUMNS} FROM topics WHERE state='active' AND due <= $1`,
    q.filters,
    `ORDER BY ${TOPIC_QUEUE_ORDER} LIMIT ${q.bind(Math.max(n, SUBJECT_FETCH_MIN))})`,
  );
  // UNION (not UNION ALL) so that a damaged tree with a parent cycle still ends.
  const chain =
    "chain(target_id, id, parent_id) AS (SELECT id, id, parent_id FROM due_topics UNION SELECT chain.target_id, parent.id, parent.parent_id FROM topics parent JOIN chain ON parent.id = chain.parent_id)";
  const subjects =
    "subjects AS (SELECT target_id, id AS subject_id FROM chain WHERE parent_id IS NULL)";
  const ranked =
    "ranked AS (SELECT due_topics.*, subjects.subject_id AS subject_id, row_number() OVER (PARTITION BY coalesce(subjects.subject_id, due_topics.id) ORDER BY due_topics.priority DESC, due_topics.due ASC, due_topics.id ASC) AS rn FROM due_topics LEFT JOIN subjects ON subjects.target_id = due_topics.id)";
  const sql = joinSql(
    q.withClause(dueTopics, chain, subjects, ranked),
    `SELECT ${TOPIC_COLUMNS}, subject_id FROM ranked WHERE rn = 1 ORDER BY ${TOPIC_QUEUE_ORDER} LIMIT ${q.bind(n)}`,
  );
  return { sql, params: q.params };
}

export function dueCardsByDueStatement(now: number, n: number, scope: DueScope = {}): SqlStatement {
  const q = new ScopedSql(now, scope, "items");
  const sql = joinSql(
    q.prefix,
    `SELECT ${CARD_COLUMNS} FROM items WHERE queue_status='normal' AND due <= $1`,
    q.filters,
    `ORDER BY due ASC, id ASC LIMIT ${q.bind(n)}`,
  );
  return { sql, params: q.params };
}

export function dueCardsByDue(now: number, n: number, scope: DueScope = {}) {
  return run<DueCardRow>(dueCardsByDueStatement(now, n, scope));
}

export function dueCardsInStateStatement(
  now: number,
  state: CardState,
  n: number,
  scope: DueScope = {},
): SqlStatement {
  const q = new ScopedSql(now, scope, "items");
  const sql = joinSql(
    q.prefix,
    `SELECT ${CARD_COLUMNS} FROM items WHERE queue_status='normal' AND state = ${q.bind(state)} AND due <= $1`,
    q.filters,
    `ORDER BY due ASC, stability ASC, id ASC LIMIT ${q.bind(n)}`,
  );
  return { sql, params: q.params };
}

/** Due normal cards of one state, earliest and least stable first. */
export function dueCardsInState(now: number, state: CardState, n: number, scope: DueScope = {}) {
  return run<DueCardRow>(dueCardsInStateStatement(now, state, n, scope));
}

async function dueCardsInStates(
  now: number,
  states: CardState[],
  n: number,
  scope: DueScope,
): Promise<DueCardRow[]> {
  const lists = await Promise.all(states.map((state) => dueCardsInState(now, state, n, scope)));
  return mergeByDue(lists, n);
}

export function dueReviewCards(now: number, n: number, scope: DueScope = {}) {
  return dueCardsInState(now, "review", n, scope);
}

export function dueLearningCards(now: number, n: number, scope: DueScope = {}) {
  return dueCardsInStates(now, ["learning", "relearning"], n, scope);
}

export function dueSeenCards(now: number, n: number, scope: DueScope = {}) {
  return dueCardsInStates(now, ["review", "learning", "relearning"], n, scope);
}

/** The first due card of each source (cards without a source stand alone), by due. */
export function dueCardsOnePerSubjectAnyState(now: number, n: number, scope: DueScope = {}) {
  return run<DueCardRow>(dueCardsOnePerSubjectAnyStateStatement(now, n, scope));
}

export function dueCardsOnePerSubjectAnyStateStatement(
  now: number,
  n: number,
  scope: DueScope = {},
): SqlStatement {
  const q = new ScopedSql(now, scope, "items");
  const dueItems = joinSql(
    `due_items AS (SELECT ${CARD_COLUMNS}, coalesce(source_id, id) AS subject_id FROM items WHERE queue_status='normal' AND due <= $1`,
    q.filters,
    `ORDER BY due ASC, id ASC LIMIT ${q.bind(Math.max(n, SUBJECT_FETCH_MIN))})`,
  );
  const ranked =
    "ranked AS (SELECT due_items.*, row_number() OVER (PARTITION BY subject_id ORDER BY due ASC, id ASC) AS rn FROM due_items)";
  const sql = joinSql(
    q.withClause(dueItems, ranked),
    `SELECT ${CARD_COLUMNS}, subject_id FROM ranked WHERE rn = 1 ORDER BY due ASC, id ASC LIMIT ${q.bind(n)}`,
  );
  return { sql, params: q.params };
}

/** The first seen card of each source, from a merged window of at least 200 rows. */
export async function dueSeenCardsOnePerSubject(now: number, n: number, scope: DueScope = {}) {
  const rows = await dueSeenCards(now, Math.max(n, SUBJECT_FETCH_MIN), scope);
  const seen = new Set<string>();
  const out: DueCardRow[] = [];
  for (const row of rows) {
    if (out.length >= n) break;
    const key = row.source_id ?? row.id;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ ...row, subject_id: key });
  }
  return out;
}

const ID_CHUNK = 400;

function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

async function rootsOf(ids: readonly string[], start: string): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  for (const part of chunks([...new Set(ids)], ID_CHUNK)) {
    const values = part.map((_, i) => `($${i + 1})`).join(", ");
    const rows = await dbSelect<{ target_id: string; subject_id: string }>(
      `WITH RECURSIVE wanted(id) AS (VALUES ${values}), chain(target_id, id, parent_id) AS (${start} UNION SELECT chain.target_id, p.id, p.parent_id FROM topics p JOIN chain ON p.id = chain.parent_id) SELECT target_id, id AS subject_id FROM chain WHERE parent_id IS NULL`,
      part,
    );
    for (const row of rows) found.set(row.target_id, row.subject_id);
  }
  return found;
}

/** "topic:<id>" and "item:<id>" -> the root topic above them (cards through their parent topic). */
export async function resolveSubjectIds(
  topicIds: readonly string[],
  itemIds: readonly string[],
): Promise<Map<string, string>> {
  const [topicRoots, itemRoots] = await Promise.all([
    topicIds.length > 0
      ? rootsOf(
          topicIds,
          "SELECT t.id, t.id, t.parent_id FROM topics t JOIN wanted w ON t.id = w.id",
        )
      : new Map<string, string>(),
    itemIds.length > 0
      ? rootsOf(
          itemIds,
          "SELECT i.id, t.id, t.parent_id FROM items i JOIN wanted w ON i.id = w.id JOIN topics t ON t.id = i.parent_id",
        )
      : new Map<string, string>(),
  ]);
  const out = new Map<string, string>();
  for (const [id, root] of topicRoots) out.set(`topic:${id}`, root);
  for (const [id, root] of itemRoots) out.set(`item:${id}`, root);
  return out;
}

async function countOf(sql: string, params: unknown[]): Promise<number> {
  const rows = await dbSelect<{ n: number }>(sql, params);
  return Number(rows[0]?.n ?? 0);
}

export function countDueTopics(now: number, scope: DueScope = {}): Promise<number> {
  const q = new ScopedSql(now, scope, "topics");
  return countOf(
    joinSql(
      q.prefix,
      "SELECT COUNT(*) AS n FROM topics WHERE state='active' AND due <= $1",
      q.filters,
    ),
    q.params,
  );
}

export async function countDueCards(
  now: number,
  scope: DueScope = {},
): Promise<{ items: number; newItems: number }> {
  const all = new ScopedSql(now, scope, "items");
  const fresh = new ScopedSql(now, scope, "items");
  const base = "SELECT COUNT(*) AS n FROM items WHERE queue_status='normal' AND due <= $1";
  const [items, newItems] = await Promise.all([
    countOf(joinSql(all.prefix, base, all.filters), all.params),
    countOf(joinSql(fresh.prefix, `${base} AND state='new'`, fresh.filters), fresh.params),
  ]);
  return { items, newItems };
}

export async function countDueTotals(
  request: QueueRequest = {},
  now: number = Date.now(),
): Promise<DueTotals> {
  const scope: DueScope = {
    sourceId: request.sourceId,
    topicId: request.topicId,
    deck: deckFilterOf(request),
  };
  const [topics, cards] = await Promise.all([
    countDueTopics(now, scope),
    countDueCards(now, scope),
  ]);
  return { topics, items: cards.items, newItems: cards.newItems, total: topics + cards.items };
}

export interface LearningDue {
  count: number;
  nextId: string;
  nextDue: number;
}

/** Learning cards coming due within the window after now (none due yet). */
export async function nextLearningDue(
  now: number,
  windowMs: number,
  sourceId?: string,
): Promise<LearningDue | null> {
  const params: unknown[] = [now, now + windowMs];
  let filter = "";
  if (sourceId !== undefined) {
    params.push(sourceId);
    filter = " AND source_id = $3";
  }
  const where = `queue_status='normal' AND state IN ('learning','relearning') AND due > $1 AND due <= $2${filter}`;
  const [summary, first] = await Promise.all([
    dbSelect<{ n: number; next_due: number | null }>(
      `SELECT COUNT(*) AS n, MIN(due) AS next_due FROM items WHERE ${where}`,
      params,
    ),
    dbSelect<{ id: string }>(
      `SELECT id FROM items WHERE ${where} ORDER BY due ASC, id ASC LIMIT 1`,
      params,
    ),
  ]);
  const count = Number(summary[0]?.n ?? 0);
  const nextId = first[0]?.id;
  const nextDue = summary[0]?.next_due;
  if (count === 0 || !nextId || nextDue === null || nextDue === undefined) return null;
  return { count, nextId, nextDue: Number(nextDue) };
}
