// The Study page's review calendar: its weeks (Sunday to Saturday) ending
// with the week that holds today's study day, shaded by the reviews of each
// study day (counted in studyStats).

import { addLocalDays, localDateKey, studyDayStart } from "../scheduling/studyDay";
import type { DayReviewCount } from "./studyStats";

export type { DayReviewCount };
export const CALENDAR_WEEKS = 13;

function localMidnight(t: number): number {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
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
  const today = localMidnight(studyDayStart(now));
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
