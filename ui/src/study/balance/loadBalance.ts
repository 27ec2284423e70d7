// Load balancing: keeps the most important due topics and the earliest new
// cards on today up to the daily targets and spreads the rest over the coming
// study days; "Even out" re-places every active topic and new card from
// scratch. Review, learning and relearning cards never move here. Also the
// small counts around it (queue totals, new cards created today).

import { dbExecute, dbSelect } from "../../storage/connection";
import { studyDayStart } from "../scheduling/studyDay";
import { applyDueAssignments, countDueNow, countFutureByDay } from "./dueWrites";
import {
  type DayCounts,
  type DueAssignment,
  packEarliest,
  packEarliestWithNewCap,
  spreadWeighted,
  spreadWeightedWithNewCap,
} from "./packers";

export const ACTIVE_TOPICS = "state='active'";
export const NORMAL_CARDS = "queue_status='normal'";
export const NEW_CARDS = "queue_status='normal' AND state='new'";
export const SEEN_CARDS = "queue_status='normal' AND state!='new'";
export const REVIEW_CARDS = "queue_status='normal' AND state='review'";

export interface QueueTotals {
  activeTopics: number;
  newItems: number;
  dueTopics: number;
  dueItems: number;
  dueReviewItems: number;
}

function addToDay0(counts: DayCounts, n: number): DayCounts {
  if (n > 0) counts.set(0, (counts.get(0) ?? 0) + n);
  return counts;
}

function movedCount(assignments: readonly DueAssignment[], now: number): number {
  let moved = 0;
  for (const a of assignments) if (a.due !== now) moved += a.ids.length;
  return moved;
}

/** Places ids (Spread or Pack) under the target and, when set, the new-card target. */
function place(
  ids: readonly string[],
  cap: number,
  newCap: number,
  dayStart: number,
  now: number,
  counts: DayCounts,
  newCounts: DayCounts | null,
  spread: boolean,
): DueAssignment[] {
  if (!newCounts || newCap <= 0) {
    return spread
      ? spreadWeighted(ids, cap, dayStart, now, counts)
      : packEarliest(ids, cap, dayStart, now, counts);
  }
  return spread
    ? spreadWeightedWithNewCap(ids, cap, newCap, dayStart, now, counts, newCounts)
    : packEarliestWithNewCap(ids, cap, newCap, dayStart, now, counts, newCounts);
}

async function ids(sql: string, params: unknown[]): Promise<string[]> {
  return (await dbSelect<{ id: string }>(sql, params)).map((r) => r.id);
}

/** What one placing run needs: the rows in order, the targets and what already fills the days. */
interface PlacingRun {
  table: "topics" | "items";
  select: string;
  params: unknown[];
  cap: number;
  newCap: number;
  spread: boolean;
  capacity: (dayStart: number) => Promise<{ counts: DayCounts; newCounts: DayCounts | null }>;
}

/** Reads the rows, places them under the targets and writes them; answers {rows, moved}. */
async function placeAndWrite(
  run: PlacingRun,
  now: number,
): Promise<{ rows: number; moved: number }> {
  if (!(run.cap > 0)) return { rows: 0, moved: 0 };
  const dayStart = studyDayStart(now);
  const list = await ids(run.select, run.params);
  if (list.length === 0) return { rows: 0, moved: 0 };
  const { counts, newCounts } = await run.capacity(dayStart);
  const placed = place(list, run.cap, run.newCap, dayStart, now, counts, newCounts, run.spread);
  await applyDueAssignments(run.table, placed, now);
  return { rows: list.length, moved: movedCount(placed, now) };
}

export interface TopicBalanceOptions {
  sourceId?: string;
  /** Topics already done today: they take part of today's room. */
  doneToday?: number;
  /** Spread (true) or Pack (false). */
  spread?: boolean;
  now?: number;
}

/** Moves due topics past today's room to later days; answers how many moved. */
export async function balanceDueTopics(
  topicTarget: number,
  options: TopicBalanceOptions = {},
): Promise<number> {
  const now = options.now ?? Date.now();
  const source = options.sourceId;
  const { moved } = await placeAndWrite(
    {
      table: "topics",
      select: `SELECT id FROM topics WHERE state='active' AND due <= $1${source === undefined ? "" : " AND source_id = $2"} ORDER BY priority DESC, due ASC`,
      params: source === undefined ? [now] : [now, source],
      cap: topicTarget,
      newCap: 0,
      spread: options.spread ?? true,
      capacity: async (dayStart) => ({
        counts: addToDay0(
          await countFutureByDay("topics", ACTIVE_TOPICS, dayStart, now, source),
          options.doneToday ?? 0,
        ),
        newCounts: null,
      }),
    },
    now,
  );
  return moved;
}

export interface CardBalanceOptions {
  gradedToday?: number;
  spread?: boolean;
  newTarget?: number;
  newGradedToday?: number;
  now?: number;
}

/**
 * The capacity maps of new-card placement: the future load of the cards
 * that `futureCondition` names, plus today's graded and due seen cards; with
 * a new-card target a second map of new cards (future ones only when asked).
 */
function newCardCapacity(
  now: number,
  gradedToday: number,
  newTarget: number,
  newGradedToday: number,
  futureCondition: string,
  futureNewCards: boolean,
): PlacingRun["capacity"] {
  return async (dayStart) => {
    const [counts, dueSeen, newCounts] = await Promise.all([
      countFutureByDay("items", futureCondition, dayStart, now),
      countDueNow("items", SEEN_CARDS, now),
      newTarget > 0 && futureNewCards
        ? countFutureByDay("items", NEW_CARDS, dayStart, now)
        : Promise.resolve(new Map<number, number>()),
    ]);
    // Cards graded today and due seen cards stay today whatever happens.
    addToDay0(counts, gradedToday + dueSeen);
    return { counts, newCounts: newTarget > 0 ? addToDay0(newCounts, newGradedToday) : null };
  };
}

/** Moves due new cards past today's room to later days; answers how many moved. */
export async function balanceDueNewCards(
  cardTarget: number,
  options: CardBalanceOptions = {},
): Promise<number> {
  const now = options.now ?? Date.now();
  const newTarget = options.newTarget ?? 0;
  const { moved } = await placeAndWrite(
    {
      table: "items",
      select:
        "SELECT id FROM items WHERE queue_status='normal' AND state='new' AND due <= $1 ORDER BY due ASC, id ASC",
      params: [now],
      cap: cardTarget,
      newCap: newTarget,
      spread: options.spread ?? true,
      capacity: newCardCapacity(
        now,
        options.gradedToday ?? 0,
        newTarget,
        options.newGradedToday ?? 0,
        NORMAL_CARDS,
        true,
      ),
    },
    now,
  );
  return moved;
}

async function checkpointed(placing: Promise<{ rows: number }>): Promise<number> {
  const { rows } = await placing;
  if (rows > 0) await dbExecute("PRAGMA wal_checkpoint(TRUNCATE)");
  return rows;
}

/** Re-places every active topic by priority under the topic target; answers how many. */
export function evenOutTopics(
  topicTarget: number,
  spread: boolean,
  now: number,
  doneToday = 0,
): Promise<number> {
  return checkpointed(
    placeAndWrite(
      {
        table: "topics",
        select: "SELECT id FROM topics WHERE state='active' ORDER BY priority DESC, due ASC",
        params: [],
        cap: topicTarget,
        newCap: 0,
        spread,
        capacity: async () => ({ counts: addToDay0(new Map(), doneToday), newCounts: null }),
      },
      now,
    ),
  );
}

/** Re-places every new card by due under the card (and new-card) target; answers how many. */
export function evenOutNewCards(
  cardTarget: number,
  spread: boolean,
  now: number,
  newTarget = 0,
  gradedToday = 0,
  newGradedToday = 0,
): Promise<number> {
  return checkpointed(
    placeAndWrite(
      {
        table: "items",
        select:
          "SELECT id FROM items WHERE queue_status='normal' AND state='new' ORDER BY due ASC, id ASC",
        params: [],
        cap: cardTarget,
        newCap: newTarget,
        spread,
        capacity: newCardCapacity(now, gradedToday, newTarget, newGradedToday, SEEN_CARDS, false),
      },
      now,
    ),
  );
}

/** Active topics, new cards, and what is due now, in one statement. */
export async function countQueueTotals(now: number = Date.now()): Promise<QueueTotals> {
  const [row] = await dbSelect<Record<keyof QueueTotals, number>>(
    `SELECT (SELECT COUNT(*) FROM topics WHERE ${ACTIVE_TOPICS}) AS activeTopics,
      (SELECT COUNT(*) FROM items WHERE ${NEW_CARDS}) AS newItems,
      (SELECT COUNT(*) FROM topics WHERE ${ACTIVE_TOPICS} AND due <= $1) AS dueTopics,
      (SELECT COUNT(*) FROM items WHERE ${NORMAL_CARDS} AND due <= $1) AS dueItems,
      (SELECT COUNT(*) FROM items WHERE ${REVIEW_CARDS} AND due <= $1) AS dueReviewItems`,
    [now],
  );
  return {
    activeTopics: Number(row?.activeTopics ?? 0),
    newItems: Number(row?.newItems ?? 0),
    dueTopics: Number(row?.dueTopics ?? 0),
    dueItems: Number(row?.dueItems ?? 0),
    dueReviewItems: Number(row?.dueReviewItems ?? 0),
  };
}

// Led by the creation time: the cards made today are few, while the new cards
// due later can be most of the collection (the unary "+" keeps the other
// terms off the index choice).
const DEFERRED_TODAY = "+queue_status='normal' AND +state='new' AND created >= $1 AND +due > $2";

/** New cards made today that the new-card delay keeps for a later day. */
export async function countDeferredNewCardsToday(now: number = Date.now()): Promise<number> {
  const rows = await dbSelect<{ n: number }>(
    `SELECT COUNT(*) AS n FROM items WHERE ${DEFERRED_TODAY}`,
    [studyDayStart(now), now],
  );
  return Number(rows[0]?.n ?? 0);
}

/** Makes today's deferred new cards due now; answers how many changed. */
export async function introduceDeferredNewCards(now: number = Date.now()): Promise<number> {
  const n = await countDeferredNewCardsToday(now);
  if (n === 0) return 0;
  await dbExecute(`UPDATE items SET due = $3, modified = $3 WHERE ${DEFERRED_TODAY}`, [
    studyDayStart(now),
    now,
    now,
  ]);
  return n;
}

/** Topics and cards created since the study day began. */
export async function countCreatedToday(
  now: number = Date.now(),
): Promise<{ topics: number; items: number }> {
  const [row] = await dbSelect<{ topics: number; items: number }>(
    "SELECT (SELECT COUNT(*) FROM topics WHERE created >= $1) AS topics, (SELECT COUNT(*) FROM items WHERE created >= $1) AS items",
    [studyDayStart(now)],
  );
  return { topics: Number(row?.topics ?? 0), items: Number(row?.items ?? 0) };
}
