// Last-resort recovery from a severe spike of mature reviews: on each day of
// the horizon the review cards beyond the card target's room (after the fixed
// load of other cards) move to the first later days with room. The earliest
// and least stable reviews of a day stay; topics, new cards, learning steps,
// grades and memory fields are untouched.

import { dbExecute, dbSelect } from "../../storage/connection";
import { studyDayOffset } from "../scheduling/calendarDays";
import { countCardsGradedToday } from "../scheduling/gradeStorage";
import { studyDayStart, studyDayStartAfter } from "../scheduling/studyDay";
import { applyDueAssignments } from "./dueWrites";
import { countScheduledByDay } from "./forecast";
import { NORMAL_CARDS, REVIEW_CARDS } from "./loadBalance";
import { spreadOverflowReviews } from "./packers";

export const RECOVERY_HORIZON_DAYS = 90;
export const RECOVERY_CONFIRM_WORD = "RECOVER";

export interface RecoveryDay {
  dayOffset: number;
  totalCards: number;
  fixedCards: number;
  reviewCards: number;
  keptReviewCards: number;
  movedReviewCards: number;
  remainingOverLimit: number;
}

export interface RecoveryPlan {
  itemLimit: number;
  horizonDays: number;
  startMs: number;
  severe: boolean;
  moveCount: number;
  overLimitDays: number;
  remainingOverLimit: number;
  latestDayOffset: number | null;
  days: RecoveryDay[];
}

export interface RecoveryResult extends RecoveryPlan {
  moved: number;
}

/** A spike of mature reviews too large for ordinary balancing. */
export function isSevereSpike(
  totalCards: number,
  reviewCards: number,
  cardTarget: number,
): boolean {
  if (cardTarget <= 0 || reviewCards <= cardTarget || totalCards <= cardTarget) return false;
  return reviewCards >= 3 * cardTarget || reviewCards - cardTarget >= 1000;
}

/** Where the moved cards of each day would land, simulated: the last day used. */
function latestLanding(days: readonly RecoveryDay[], target: number): number | null {
  const load = new Map(days.map((d) => [d.dayOffset, d.fixedCards + d.keptReviewCards]));
  let latest: number | null = null;
  for (const day of days) {
    let cursor = day.dayOffset + 1;
    for (let i = 0; i < day.movedReviewCards; i++) {
      while ((load.get(cursor) ?? 0) >= target) cursor++;
      load.set(cursor, (load.get(cursor) ?? 0) + 1);
      latest = latest === null ? cursor : Math.max(latest, cursor);
    }
  }
  return latest;
}

/** The plan from the per-day counts (all normal cards, review cards) and today's grades. */
export function computeRecoveryPlan(
  cardTarget: number,
  horizon: number,
  startMs: number,
  allByDay: ReadonlyMap<number, number>,
  reviewsByDay: ReadonlyMap<number, number>,
  gradedToday: number,
): RecoveryPlan {
  const target = Number.isFinite(cardTarget) ? Math.trunc(cardTarget) : 0;
  const horizonDays = Math.max(1, Number.isFinite(horizon) ? Math.trunc(horizon) : 1);
  const plan: RecoveryPlan = {
    itemLimit: target,
    horizonDays,
    startMs,
    severe: false,
    moveCount: 0,
    overLimitDays: 0,
    remainingOverLimit: 0,
    latestDayOffset: null,
    days: [],
  };
  if (target <= 0) return plan;
  for (let d = 0; d < horizonDays; d++) {
    const all = allByDay.get(d) ?? 0;
    const reviews = reviewsByDay.get(d) ?? 0;
    const fixed = Math.max(0, all - reviews) + (d === 0 ? gradedToday : 0);
    const total = fixed + reviews;
    const kept = Math.min(reviews, Math.max(0, target - fixed));
    const moved = reviews - kept;
    const remaining = Math.max(0, fixed + kept - target);
    plan.days.push({
      dayOffset: d,
      totalCards: total,
      fixedCards: fixed,
      reviewCards: reviews,
      keptReviewCards: kept,
      movedReviewCards: moved,
      remainingOverLimit: remaining,
    });
    if (total > target) plan.overLimitDays++;
    if (moved > 0 && isSevereSpike(total, reviews, target)) plan.severe = true;
    plan.moveCount += moved;
    plan.remainingOverLimit += remaining;
  }
  if (plan.moveCount > 0) plan.latestDayOffset = latestLanding(plan.days, target);
  return plan;
}

/** Counts the horizon and plans what recovery would move. */
export async function planReviewRecovery(
  cardTarget: number,
  horizon: number = RECOVERY_HORIZON_DAYS,
  now: number = Date.now(),
): Promise<RecoveryPlan> {
  const start = studyDayStart(now);
  if (!(Math.trunc(cardTarget) > 0)) {
    return computeRecoveryPlan(0, horizon, start, new Map(), new Map(), 0);
  }
  const days = Math.max(1, Math.trunc(horizon));
  const [all, reviews, graded] = await Promise.all([
    countScheduledByDay("items", NORMAL_CARDS, days, start),
    countScheduledByDay("items", REVIEW_CARDS, days, start),
    countCardsGradedToday(now),
  ]);
  return computeRecoveryPlan(cardTarget, horizon, start, all, reviews, graded);
}

/** Runs recovery when the spike is still severe; answers the plan with what really moved. */
export async function runReviewRecovery(
  cardTarget: number,
  horizon: number = RECOVERY_HORIZON_DAYS,
  now: number = Date.now(),
): Promise<RecoveryResult> {
  const plan = await planReviewRecovery(cardTarget, horizon, now);
  if (!plan.severe || plan.moveCount === 0) return { ...plan, moved: 0 };
  const start = plan.startMs;
  const groups: { sourceDay: number; ids: string[] }[] = [];
  for (const day of plan.days) {
    if (day.movedReviewCards <= 0) continue;
    const end = studyDayStartAfter(start, day.dayOffset + 1);
    const window = day.dayOffset === 0 ? "due < $1" : "due >= $2 AND due < $1";
    const params: unknown[] = [end];
    if (day.dayOffset > 0) params.push(studyDayStartAfter(start, day.dayOffset));
    params.push(day.movedReviewCards, day.keptReviewCards);
    const n = params.length;
    const rows = await dbSelect<{ id: string }>(
      `SELECT id FROM items WHERE ${REVIEW_CARDS} AND ${window} ORDER BY due ASC, stability ASC, id ASC LIMIT $${n - 1} OFFSET $${n}`,
      params,
    );
    groups.push({ sourceDay: day.dayOffset, ids: rows.map((r) => r.id) });
  }
  const counts = new Map(plan.days.map((d) => [d.dayOffset, d.fixedCards + d.keptReviewCards]));
  const assignments = spreadOverflowReviews(groups, plan.itemLimit, start, counts);
  await applyDueAssignments("items", assignments, now);
  await dbExecute("PRAGMA wal_checkpoint(TRUNCATE)");
  let moved = 0;
  let latest: number | null = null;
  for (const a of assignments) {
    moved += a.ids.length;
    const offset = studyDayOffset(start, a.due);
    latest = latest === null ? offset : Math.max(latest, offset);
  }
  return { ...plan, moved, latestDayOffset: latest };
}
