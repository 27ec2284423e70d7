// What falls due on each of the coming study days (day 0 also holds all that
// is overdue), and the overload summary the Study page draws from it.

import { dbSelect } from "../../storage/connection";
import { counted } from "../scheduling/counted";
import { studyDayStart, studyDayStartAfter } from "../scheduling/studyDay";
import type { DueTable } from "./dueWrites";
import { ACTIVE_TOPICS, NORMAL_CARDS, REVIEW_CARDS } from "./loadBalance";

export const FORECAST_DAYS = 14;
/** The overload warning appears when this many forecast days exceed a target. */
export const OVERLOAD_WARNING_DAYS = 5;

export interface ForecastDay {
  dayOffset: number;
  topics: number;
  items: number;
  reviewItems: number;
}

/**
 * Rows per study day for `days` days from the one that begins at `dayStart`,
 * in one statement; days are stepped on the local calendar.
 */
export async function countScheduledByDay(
  table: DueTable,
  condition: string,
  days: number,
  dayStart: number,
): Promise<Map<number, number>> {
  const n = Math.max(1, Math.trunc(days));
  const params: number[] = [];
  const bound = (day: number) => {
    params.push(studyDayStartAfter(dayStart, day));
    return `$${params.length}`;
  };
  const parts: string[] = [];
  for (let d = 0; d < n; d++) {
    const window = d === 0 ? `due < ${bound(1)}` : `due >= ${bound(d)} AND due < ${bound(d + 1)}`;
    parts.push(
      `SELECT ${d} AS day, (SELECT COUNT(*) FROM ${table} WHERE ${condition} AND ${window}) AS n`,
    );
  }
  const rows = await dbSelect<{ day: number; n: number }>(parts.join(" UNION ALL "), params);
  return new Map(rows.map((r) => [Number(r.day), Number(r.n)]));
}

/** Topics, cards and review cards per day for the next `days` study days. */
export async function loadForecast(
  days: number = FORECAST_DAYS,
  now: number = Date.now(),
): Promise<ForecastDay[]> {
  const start = studyDayStart(now);
  const [topics, items, reviews] = await Promise.all([
    countScheduledByDay("topics", ACTIVE_TOPICS, days, start),
    countScheduledByDay("items", NORMAL_CARDS, days, start),
    countScheduledByDay("items", REVIEW_CARDS, days, start),
  ]);
  return Array.from({ length: Math.max(1, Math.trunc(days)) }, (_, d) => ({
    dayOffset: d,
    topics: topics.get(d) ?? 0,
    items: items.get(d) ?? 0,
    reviewItems: reviews.get(d) ?? 0,
  }));
}

export interface OverloadSummary {
  overDays: number;
  topicDays: number;
  cardDays: number;
  /** Days on which mature reviews alone exceed the card target. */
  fixedReviewDays: number;
}

/** Which forecast days exceed an enabled target. */
export function overloadSummary(
  days: readonly ForecastDay[],
  topicTarget: number,
  cardTarget: number,
): OverloadSummary {
  let overDays = 0;
  let topicDays = 0;
  let cardDays = 0;
  let fixedReviewDays = 0;
  for (const day of days) {
    const topicOver = topicTarget > 0 && day.topics > topicTarget;
    const cardOver = cardTarget > 0 && day.items > cardTarget;
    if (topicOver) topicDays++;
    if (cardOver) cardDays++;
    if (topicOver || cardOver) overDays++;
    if (cardTarget > 0 && day.reviewItems > cardTarget) fixedReviewDays++;
  }
  return { overDays, topicDays, cardDays, fixedReviewDays };
}

/** The warning lines, or null when fewer than five days are over. */
export function overloadWarning(summary: OverloadSummary, horizon: number): string[] | null {
  if (summary.overDays < OVERLOAD_WARNING_DAYS) return null;
  const head = `${counted(summary.overDays, "day", "days")} in the next ${horizon} exceed at least one enabled target (${counted(summary.topicDays, "topic day", "topic days")}; ${counted(summary.cardDays, "card day", "card days")}).`;
  const tail =
    summary.fixedReviewDays > 0
      ? `On ${counted(summary.fixedReviewDays, "card day", "card days")}, mature FSRS reviews alone exceed the card target and keep their due dates.`
      : "Balancing can move topics and new-card introductions; FSRS review cards keep their due dates.";
  return [head, tail];
}
