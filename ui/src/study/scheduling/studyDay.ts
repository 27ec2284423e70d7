// The study day and the small date helpers every notion of "today" rests on.
// A study day starts at the configured hour (default 4) local time. Days are
// stepped on the local calendar, never by adding 86,400,000 ms: across a
// daylight-saving change a calendar day lasts 23 or 25 hours, and a fixed step
// would land an hour off the start hour and put rows into the wrong study day.

export const ONE_DAY_MS = 86_400_000;
export const DEFAULT_DAY_START_HOUR = 4;

let dayStartHour = DEFAULT_DAY_START_HOUR;

/** Stores round(h) limited to 0..23; a non-finite hour stores the default 4. */
export function setDayStartHour(h: number): void {
  dayStartHour = Number.isFinite(h)
    ? Math.min(23, Math.max(0, Math.round(h)))
    : DEFAULT_DAY_START_HOUR;
}

export function getDayStartHour(): number {
  return dayStartHour;
}

/** The setting text of `review_day_start_hour` as an hour (4 when empty or not a number). */
export function parseDayStartHour(text: string | null | undefined): number {
  const trimmed = (text ?? "").trim();
  if (trimmed === "") return DEFAULT_DAY_START_HOUR;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : DEFAULT_DAY_START_HOUR;
}

/** The local time at the same wall-clock time `days` calendar days later (or earlier). */
export function addLocalDays(t: number, days: number): number {
  const d = new Date(t);
  d.setDate(d.getDate() + Math.trunc(days));
  return d.getTime();
}

/**
 * `days` (possibly fractional) after t: whole days on the local calendar, the
 * fraction in milliseconds. Used for intervals, so that "1 day later" keeps the
 * wall-clock time across a daylight-saving change.
 */
export function addDaysCalendar(t: number, days: number): number {
  const whole = Math.floor(days);
  return addLocalDays(t, whole) + Math.round((days - whole) * ONE_DAY_MS);
}

function startHourOn(year: number, month: number, day: number): number {
  return new Date(year, month, day, dayStartHour, 0, 0, 0).getTime();
}

/** The start of t's study day: the start hour on t's calendar day, or on the day before. */
export function studyDayStart(t: number): number {
  const d = new Date(t);
  const sameDay = startHourOn(d.getFullYear(), d.getMonth(), d.getDate());
  if (sameDay <= t) return sameDay;
  return startHourOn(d.getFullYear(), d.getMonth(), d.getDate() - 1);
}

/** The start of the study day `offset` days after the one that begins at `dayStart`. */
export function studyDayStartAfter(dayStart: number, offset: number): number {
  const d = new Date(dayStart);
  return startHourOn(d.getFullYear(), d.getMonth(), d.getDate() + Math.trunc(offset));
}

/** The end of t's study day: the start of the next one. */
export function studyDayEnd(t: number): number {
  return studyDayStartAfter(studyDayStart(t), 1);
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

/** "YYYY-MM-DD" of t's local calendar day. */
export function localDateKey(t: number): string {
  const d = new Date(t);
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** Local 12:00 of a "YYYY-MM-DD" date in ms, or null for any other text or an invalid date. */
export function parseLocalDateKey(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]) - 1;
  const day = Number(m[3]);
  const d = new Date(year, month, day, 12, 0, 0, 0);
  if (d.getFullYear() !== year || d.getMonth() !== month || d.getDate() !== day) return null;
  return d.getTime();
}

/** The date key of the study day that t belongs to. */
export function studyDayKey(t: number): string {
  return localDateKey(studyDayStart(t));
}

/** Whole days from now until due, never negative. */
export function daysUntil(due: number, now: number): number {
  return Math.max(0, Math.round((due - now) / ONE_DAY_MS));
}

/** Local 12:00:00.000 on the calendar day `days` (at least 0) after now's. */
export function dueAtNoonInDays(days: number, now: number): number {
  const d = new Date(addDaysCalendar(now, Math.max(0, days)));
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12, 0, 0, 0).getTime();
}
