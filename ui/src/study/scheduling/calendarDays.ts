// Counting rows per local calendar day inside SQL. A day index counts the
// local day boundaries (at a given hour) between an origin and a time; it is
// worked out on the wall clock (the time plus the local UTC offset in force
// then), so a 23- or 25-hour day around a daylight-saving change is one day,
// exactly as `studyDayStartAfter` steps it. SQLite does not know the page's
// time zone, so the offsets in force over the needed span are bound into the
// statement as a CASE over the instants where the offset changes.

import { getDayStartHour, ONE_DAY_MS, studyDayStart, studyDayStartAfter } from "./studyDay";

/** The local UTC offset at t in ms (east positive). */
export function localOffsetMs(t: number): number {
  return -new Date(t).getTimezoneOffset() * 60_000;
}

/**
 * The wall-clock origin of day 0: the local date of `t` at `hour` o'clock,
 * as if the wall clock were UTC. Taken from the date and hour, not from the
 * instant, so an hour that a spring change skips still counts from that hour.
 */
export function calendarOrigin(t: number, hour: number): number {
  const d = new Date(t);
  return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate(), hour);
}

/** The study-day origin of the study day that begins at `dayStart`. */
export function studyDayOrigin(dayStart: number): number {
  return calendarOrigin(dayStart, getDayStartHour());
}

/** The day index of t from an origin (0 = the origin's day). */
export function calendarDayIndex(origin: number, t: number): number {
  return Math.floor((t + localOffsetMs(t) - origin) / ONE_DAY_MS);
}

/** The study-day offset of t from the study day that begins at `dayStart`. */
export function studyDayOffset(dayStart: number, t: number): number {
  return calendarDayIndex(studyDayOrigin(dayStart), t);
}

/** How long the study day that t lies in lasts from t on (ms until the next study day). */
export function restOfStudyDay(t: number): number {
  return studyDayStartAfter(studyDayStart(t), 1) - t;
}

/** One span of constant offset: from `from` (inclusive) on, until the next span. */
interface OffsetSpan {
  from: number;
  offset: number;
}

const HOUR_MS = 3_600_000;

/** The first instant in (lo, hi] whose offset differs from lo's. */
function firstChange(lo: number, hi: number): number {
  const base = localOffsetMs(lo);
  let a = lo;
  let b = hi;
  while (b - a > 1) {
    const mid = Math.floor((a + b) / 2);
    if (localOffsetMs(mid) === base) a = mid;
    else b = mid;
  }
  return b;
}

/** The offset spans covering [from, to]; offsets are sampled every 12 hours. */
export function offsetSpans(from: number, to: number): OffsetSpan[] {
  const spans: OffsetSpan[] = [{ from: Number.NEGATIVE_INFINITY, offset: localOffsetMs(from) }];
  const step = 12 * HOUR_MS;
  let t = from;
  while (t < to) {
    const next = Math.min(to, t + step);
    if (localOffsetMs(next) !== localOffsetMs(t)) {
      const at = firstChange(t, next);
      spans.push({ from: at, offset: localOffsetMs(at) });
      t = at;
    } else {
      t = next;
    }
  }
  return spans;
}

/**
 * The SQL expression of `column`'s day index from `origin`, for values in
 * [from, to]; `bind` adds a value and answers its placeholder. Values must not
 * lie before the origin's day (integer division truncates towards zero).
 */
export function dayIndexSql(
  column: string,
  origin: number,
  from: number,
  to: number,
  bind: (value: number) => string,
): string {
  const spans = offsetSpans(from, Math.max(from, to));
  let offset: string;
  if (spans.length === 1) {
    offset = bind((spans[0] as OffsetSpan).offset);
  } else {
    const arms: string[] = [];
    for (let i = 1; i < spans.length; i++) {
      const before = spans[i - 1] as OffsetSpan;
      arms.push(
        `WHEN ${column} < ${bind((spans[i] as OffsetSpan).from)} THEN ${bind(before.offset)}`,
      );
    }
    offset = `CASE ${arms.join(" ")} ELSE ${bind((spans[spans.length - 1] as OffsetSpan).offset)} END`;
  }
  return `CAST((${column} + ${offset} - ${bind(origin)}) / ${ONE_DAY_MS} AS INTEGER)`;
}
