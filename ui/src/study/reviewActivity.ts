// Review activity per local calendar day: the counts behind the Study page's
// calendar, the streak of consecutive days with reviews, and the calendar's
// weeks (Sunday to Saturday) ending with the week that holds today.

import { dbSelect } from "../storage/connection";
import { calendarOrigin, dayIndexSql } from "./calendarDays";
import { addLocalDays, localDateKey, ONE_DAY_MS } from "./studyDay";

export interface DayReviewCount {
  date: string;
  count: number;
}

export const STREAK_MAX_DAYS = 365;
export const CALENDAR_WEEKS = 13;

function localMidnight(t: number): number {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Reviews per local date since now - days, oldest first; days without reviews are left out. */
export async function reviewCountsByDay(
  days = 91,
  now: number = Date.now(),
): Promise<DayReviewCount[]> {
  const since = now - Math.max(0, days) * ONE_DAY_MS;
  const first = localMidnight(since);
  const params: unknown[] = [since];
  const bind = (value: unknown) => {
    params.push(value);
    return `$${params.length}`;
  };
  const day = dayIndexSql("review", calendarOrigin(first, 0), since, now, bind);
  const rows = await dbSelect<{ day: number; n: number }>(
    `SELECT ${day} AS day, COUNT(*) AS n FROM review_log WHERE review >= $1 GROUP BY day ORDER BY day`,
    params,
  );
  return rows.map((r) => ({
    date: localDateKey(addLocalDays(first, Number(r.day))),
    count: Number(r.n),
  }));
}

/** Consecutive local days with reviews back from today (today must have some), at most 365. */
export function reviewStreakDays(
  rows: readonly DayReviewCount[],
  now: number = Date.now(),
): number {
  const reviewed = new Set(rows.filter((r) => r.count > 0).map((r) => r.date));
  let streak = 0;
  let day = localMidnight(now);
  while (streak < STREAK_MAX_DAYS && reviewed.has(localDateKey(day))) {
    streak++;
    day = addLocalDays(day, -1);
  }
  return streak;
}

/** The calendar's shade of a day: 0; 1-4; 5-14; 15 and more. */
export function activityLevel(count: number): 0 | 1 | 2 | 3 {
  if (count <= 0) return 0;
  if (count < 5) return 1;
  if (count < 15) return 2;
  return 3;
}

export interface CalendarCell {
  date: string;
  count: number;
  level: 0 | 1 | 2 | 3;
  today: boolean;
  future: boolean;
}

/** Weeks of the calendar, oldest first, each Sunday to Saturday. */
export function activityWeeks(
  rows: readonly DayReviewCount[],
  now: number = Date.now(),
  weeks: number = CALENDAR_WEEKS,
): CalendarCell[][] {
  const counts = new Map(rows.map((r) => [r.date, r.count]));
  const today = localMidnight(now);
  const todayKey = localDateKey(today);
  const lastSunday = addLocalDays(today, -new Date(today).getDay());
  const out: CalendarCell[][] = [];
  for (let w = weeks - 1; w >= 0; w--) {
    const week: CalendarCell[] = [];
    for (let d = 0; d < 7; d++) {
      const day = addLocalDays(lastSunday, d - 7 * w);
      const date = localDateKey(day);
      const count = counts.get(date) ?? 0;
      week.push({
        date,
        count,
        level: activityLevel(count),
        today: date === todayKey,
        future: day > today,
      });
    }
    out.push(week);
  }
  return out;
}
