// Storing grades: the card's new schedule and its review-log row go in one
// atomic batch that never falls back to single statements, and the last grade
// is undone by a second such batch. Also the queue-status writes that follow a
// grade (burying siblings, leeches) and today's grade counts.

import { type AtomicStatement, runAtomicBatch } from "../../storage/atomicBatch";
import { dbExecute, dbSelect } from "../../storage/connection";
import { runSerialized } from "../../storage/serializer";
import type { CardSchedule, ReviewLogEntry } from "./cardScheduler";
import { studyDayStart } from "./studyDay";

export type QueueStatus = "normal" | "suspended" | "buried";

const ID_CHUNK = 400;

export interface ReviewLogRow extends ReviewLogEntry {
  id: string;
}

export function cardScheduleStatement(
  itemId: string,
  schedule: CardSchedule,
  now: number,
): AtomicStatement {
  return {
    sql: "UPDATE items SET due=$1,state=$2,stability=$3,difficulty=$4,elapsed_days=$5, scheduled_days=$6,reps=$7,lapses=$8,learning_steps=$9,last_review=$10,modified=$11 WHERE id=$12",
    params: [
      schedule.due,
      schedule.state,
      schedule.stability,
      schedule.difficulty,
      schedule.elapsed_days,
      schedule.scheduled_days,
      schedule.reps,
      schedule.lapses,
      schedule.learning_steps,
      schedule.last_review ?? null,
      now,
      itemId,
    ],
    requireChanges: true,
  };
}

export function reviewLogInsertStatement(logId: string, log: ReviewLogEntry): AtomicStatement {
  return {
    sql: "INSERT INTO review_log(id, item_id, rating, state, due, stability, difficulty, elapsed_days, last_elapsed_days, scheduled_days, review, duration, predicted_recall) VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
    params: [
      logId,
      log.item_id,
      log.rating,
      log.state,
      log.due ?? null,
      log.stability ?? null,
      log.difficulty ?? null,
      log.elapsed_days ?? null,
      log.last_elapsed_days ?? null,
      log.scheduled_days ?? null,
      log.review,
      log.duration ?? null,
      log.predicted_recall ?? null,
    ],
  };
}

/** Writes a grade: both rows change or neither does. Answers the new log row's id. */
export async function commitGrade(
  itemId: string,
  schedule: CardSchedule,
  log: ReviewLogEntry,
): Promise<string> {
  if (log.item_id !== itemId) throw new Error("review log item does not match scheduled item");
  const logId = crypto.randomUUID();
  await runSerialized(() =>
    runAtomicBatch(
      [cardScheduleStatement(itemId, schedule, Date.now()), reviewLogInsertStatement(logId, log)],
      { requireAtomic: true },
    ),
  );
  return logId;
}

/** The two statements that take a grade back: the old schedule, and its log row deleted. */
export function undoGradeStatements(
  itemId: string,
  previousSchedule: CardSchedule,
  logId: string,
  now: number,
): AtomicStatement[] {
  return [
    cardScheduleStatement(itemId, previousSchedule, now),
    {
      sql: "DELETE FROM review_log WHERE id = $1 AND item_id = $2",
      params: [logId, itemId],
      requireChanges: true,
    },
  ];
}

/** Puts the schedule back and deletes that log row; a missing card or row changes nothing. */
export async function undoGrade(
  itemId: string,
  previousSchedule: CardSchedule,
  logId: string,
): Promise<void> {
  await runSerialized(() =>
    runAtomicBatch(undoGradeStatements(itemId, previousSchedule, logId, Date.now()), {
      requireAtomic: true,
    }),
  );
}

/** Statements that set the queue status of the given cards, 400 ids per statement. */
export function queueStatusStatements(
  ids: readonly string[],
  status: QueueStatus,
  now: number,
): AtomicStatement[] {
  const out: AtomicStatement[] = [];
  for (let i = 0; i < ids.length; i += ID_CHUNK) {
    const part = ids.slice(i, i + ID_CHUNK);
    const list = part.map((_, k) => `$${k + 3}`).join(",");
    out.push({
      sql: `UPDATE items SET queue_status = $1, modified = $2 WHERE id IN (${list})`,
      params: [status, now, ...part],
    });
  }
  return out;
}

export async function getReviewLogEntry(id: string): Promise<ReviewLogRow | null> {
  const rows = await dbSelect<ReviewLogRow>("SELECT * FROM review_log WHERE id = $1", [id]);
  return rows[0] ?? null;
}

/** Buries the parent's other review-state cards due by `until`; answers their ids. */
export async function buryDueSiblings(
  parentId: string,
  itemId: string,
  until: number,
): Promise<string[]> {
  const rows = await dbSelect<{ id: string }>(
    "SELECT id FROM items WHERE parent_id = $1 AND id != $2 AND queue_status = 'normal' AND state NOT IN ('new','learning','relearning') AND due <= $3",
    [parentId, itemId, until],
  );
  const ids = rows.map((r) => r.id);
  if (ids.length === 0) return [];
  await setQueueStatusOf(ids, "buried");
  return ids;
}

async function setQueueStatusOf(ids: readonly string[], status: QueueStatus): Promise<void> {
  for (const { sql, params } of queueStatusStatements(ids, status, Date.now())) {
    await dbExecute(sql, params);
  }
}

export async function restoreBuriedCards(ids: readonly string[]): Promise<void> {
  if (ids.length > 0) await setQueueStatusOf(ids, "normal");
}

/** Returns buried cards (those buried before `before`, when given) to normal; answers how many. */
export async function unburyCards(before?: number): Promise<number> {
  const where =
    before === undefined ? "queue_status = 'buried'" : "queue_status = 'buried' AND modified < $1";
  const params = before === undefined ? [] : [before];
  const rows = await dbSelect<{ n: number }>(
    `SELECT COUNT(*) AS n FROM items WHERE ${where}`,
    params,
  );
  const count = Number(rows[0]?.n ?? 0);
  if (count === 0) return 0;
  const now = params.length + 1;
  await dbExecute(`UPDATE items SET queue_status = 'normal', modified = $${now} WHERE ${where}`, [
    ...params,
    Date.now(),
  ]);
  return count;
}

export async function setCardQueueStatus(id: string, status: QueueStatus): Promise<void> {
  await dbExecute("UPDATE items SET queue_status = $1, modified = $2 WHERE id = $3", [
    status,
    Date.now(),
    id,
  ]);
}

export async function setCardDue(id: string, due: number): Promise<void> {
  await dbExecute("UPDATE items SET due = $1, modified = $2 WHERE id = $3", [due, Date.now(), id]);
}

/** Grades since the current study day began, and of those the grades of new cards. */
export async function countCardsGradedToday(now: number = Date.now()): Promise<number> {
  const rows = await dbSelect<{ n: number }>(
    "SELECT COUNT(*) AS n FROM review_log WHERE review >= $1",
    [studyDayStart(now)],
  );
  return Number(rows[0]?.n ?? 0);
}

export async function countNewCardsGradedToday(now: number = Date.now()): Promise<number> {
  const rows = await dbSelect<{ n: number }>(
    "SELECT COUNT(*) AS n FROM review_log WHERE review >= $1 AND state = 'new'",
    [studyDayStart(now)],
  );
  return Number(rows[0]?.n ?? 0);
}
