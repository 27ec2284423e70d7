// "Postpone all due": everything due at the preview time moves a number of
// study days ahead, each row at a random time of that day. Cards of every
// state move; nothing but `due` and `modified` changes.

import { dbExecute, dbSelect } from "../../storage/connection";
import { runSerialized } from "../../storage/serializer";
import { restOfStudyDay } from "../scheduling/calendarDays";
import { studyDayStart, studyDayStartAfter } from "../scheduling/studyDay";
import type { DueTable } from "./dueWrites";
import { ACTIVE_TOPICS, NORMAL_CARDS } from "./loadBalance";

export const POSTPONE_MIN_DAYS = 1;
export const POSTPONE_MAX_DAYS = 365;

/** Postpone days as entered, limited to 1..365 (1 when not a number). */
export function clampPostponeDays(days: number): number {
  if (!Number.isFinite(days)) return POSTPONE_MIN_DAYS;
  return Math.min(POSTPONE_MAX_DAYS, Math.max(POSTPONE_MIN_DAYS, Math.trunc(days)));
}

/** The start of the study day `days` (at least 1) after the current one. */
export function postponeTarget(days: number, now: number): number {
  return studyDayStartAfter(studyDayStart(now), Math.max(1, Math.trunc(days) || 1));
}

async function postpone(
  table: DueTable,
  condition: string,
  days: number,
  asOf: number,
  now: number,
): Promise<number> {
  const target = postponeTarget(days, now);
  // The random time stays inside the target study day, whatever its length.
  const span = restOfStudyDay(target);
  return runSerialized(async () => {
    const rows = await dbSelect<{ n: number }>(
      `SELECT COUNT(*) AS n FROM ${table} WHERE ${condition} AND due <= $1`,
      [asOf],
    );
    const n = Number(rows[0]?.n ?? 0);
    if (n === 0) return 0;
    await dbExecute(
      `UPDATE ${table} SET due = $2 + (abs(random()) % $3), modified = $4 WHERE ${condition} AND due <= $1`,
      [asOf, target, span, now],
    );
    return n;
  });
}

/** Moves the active topics due at `asOf`; answers how many. */
export function postponeDueTopics(days: number, asOf: number, now: number): Promise<number> {
  return postpone("topics", ACTIVE_TOPICS, days, asOf, now);
}

/** Moves the normal cards (any state) due at `asOf`; answers how many. */
export function postponeDueCards(days: number, asOf: number, now: number): Promise<number> {
  return postpone("items", NORMAL_CARDS, days, asOf, now);
}
