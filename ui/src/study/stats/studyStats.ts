// Weak areas and statistics: every figure of the Weak Areas and Stats views
// and of the Study page's nudge, streak and calendar, aggregated by SQLite.
// Every review_log row is a review (drills and other tools write none).
// Windowed figures read `review_log` by its `review` index; card figures use
// the `items` indexes. Day keys are study days (the day starts at the
// configured hour), so a review at 01:00 with day start 4 counts for the day
// before.

import { parseFieldRecord } from "../../capture/editor/cardFields";
import { replaceClozes } from "../../reading/text/clozeMarkdown";
import { dbSelect } from "../../storage/connection";
import type { ItemRow } from "../../storage/repositories/items";
import { getSettings } from "../../storage/settings";
import { calendarOrigin, dayIndexSql, studyDayOrigin } from "../scheduling/calendarDays";
import {
  addLocalDays,
  localDateKey,
  ONE_DAY_MS,
  studyDayStart,
  studyDayStartAfter,
} from "../scheduling/studyDay";

export interface DayReviewCount {
  date: string;
  count: number;
}

export const STREAK_MAX_DAYS = 365;
export const ACTIVITY_DEFAULT_DAYS = 91;
export const WEAK_DRILL_MAX = 500;
export const CARDS_PER_TAG = 500;
export const LEECH_LIST_MAX = 200;
export const HARDEST_MAX = 20;
export const FORECAST_STATS_DAYS = 30;

/** The SQL day index of `column` in study days from the study day holding `from`; binds its values. */
function studyDayIndex(column: string, from: number, to: number, params: unknown[]) {
  const first = studyDayStart(from);
  const bind = (value: number) => {
    params.push(value);
    return `$${params.length}`;
  };
  return { first, sql: dayIndexSql(column, studyDayOrigin(first), from, to, bind) };
}

/**
 * The days from the one holding `since` through the one holding `now`, as
 * [day, from, to) review-time ranges (the first from `since`), and the start
 * of the day after now's. `dayStart(k)` is the start of day k.
 */
function dayRanges(
  since: number,
  now: number,
  dayStart: (k: number) => number,
): { ranges: number[][]; end: number } {
  const ranges: number[][] = [];
  for (let k = 0, from = since; ; k++) {
    const to = dayStart(k + 1);
    ranges.push([k, from, to]);
    if (to > now) return { ranges, end: to };
    from = to;
  }
}

type DayFigure = [alias: string, aggregate: string];

/**
 * A statement of review figures per day since `since`: rows (day, ...the
 * figures' aliases) for the days with reviews. Each day's figures come from
 * one read of its own range of the review index (a lone count reads no row;
 * several figures travel together as one array), so nothing is sorted
 * however long the window; reviews dated after today, if any, are grouped by
 * their computed day index `dayIndex`. The first figure must be the count.
 */
function perDaySql(
  ranges: { ranges: number[][]; end: number },
  dayIndex: string,
  figures: readonly DayFigure[],
  params: unknown[],
): string {
  params.push(JSON.stringify(ranges.ranges), ranges.end);
  const list = `$${params.length - 1}`;
  const end = `$${params.length}`;
  const inRange = "FROM review_log WHERE review >= d.value ->> 1 AND review < d.value ->> 2";
  const aggregates = figures.map(([, agg]) => agg).join(", ");
  const sums = figures.map(([alias]) => `SUM(${alias}) AS ${alias}`).join(", ");
  const count = (figures[0] as DayFigure)[0];
  const later = `SELECT ${dayIndex}, ${aggregates} FROM review_log WHERE review >= ${end} GROUP BY 1`;
  if (figures.length === 1) {
    return `WITH per_day AS MATERIALIZED (
       SELECT d.value ->> 0 AS day, (SELECT ${aggregates} ${inRange}) AS ${count} FROM json_each(${list}) d
       UNION ALL ${later}
     )
     SELECT day, ${sums} FROM per_day GROUP BY day HAVING SUM(${count}) > 0`;
  }
  // Materialized, so each range's array is read once, not once per figure.
  const unpacked = figures.map(([alias], k) => `f ->> ${k} AS ${alias}`).join(", ");
  return `WITH ranged AS MATERIALIZED (
       SELECT d.value ->> 0 AS day, (SELECT json_array(${aggregates}) ${inRange}) AS f FROM json_each(${list}) d
     ), per_day AS MATERIALIZED (
       SELECT day, ${unpacked} FROM ranged
       UNION ALL ${later}
     )
     SELECT day, ${sums} FROM per_day GROUP BY day HAVING SUM(${count}) > 0`;
}

const REVIEW_COUNT: DayFigure = ["n", "COUNT(*)"];

/** The reviews-per-study-day statement since `since` (rows day, n) and the first day's start. */
function studyDayCounts(since: number, now: number) {
  const params: unknown[] = [];
  const day = studyDayIndex("review", since, now, params);
  const ranges = dayRanges(since, now, (k) => studyDayStartAfter(day.first, k));
  return { first: day.first, params, sql: perDaySql(ranges, day.sql, [REVIEW_COUNT], params) };
}

/** Reviews per study day since now - days, oldest first; days without reviews are left out. */
export async function reviewCountsByDay(
  days = ACTIVITY_DEFAULT_DAYS,
  now: number = Date.now(),
): Promise<DayReviewCount[]> {
  const daily = studyDayCounts(now - Math.max(0, days) * ONE_DAY_MS, now);
  const rows = await dbSelect<{ day: number; n: number }>(
    `${daily.sql} ORDER BY day`,
    daily.params,
  );
  return rows.map((r) => ({
    date: localDateKey(studyDayStartAfter(daily.first, Number(r.day))),
    count: Number(r.n),
  }));
}

/** Consecutive study days with reviews back from today's (which must have some), at most 365. */
export function reviewStreakDays(
  rows: readonly DayReviewCount[],
  now: number = Date.now(),
): number {
  const reviewed = new Set(rows.filter((r) => r.count > 0).map((r) => r.date));
  const today = studyDayStart(now);
  let streak = 0;
  while (
    streak < STREAK_MAX_DAYS &&
    reviewed.has(localDateKey(studyDayStartAfter(today, -streak)))
  ) {
    streak++;
  }
  return streak;
}

// ---- Weak areas ----

export interface TagRecallRow {
  tag_id: string;
  name: string;
  reviews: number;
  again: number;
  hard: number;
  correct: number;
  cards: number;
}

/**
 * Every tag's review figures over the whole log (or its rows up to rowid
 * `throughRowid`), weakest clean recall first. The log is summed per card
 * from the (item, rating) index alone, in card order, so no log row is read
 * and nothing is sorted; the per-card sums are then added up along each
 * tag's links in tag order (the link key holds tag, type and card), so no
 * per-review tag lookup and no sort of the joined rows is needed. Each card
 * counts once per tag.
 *
 * With `cards`, only the cards whose id is at or above `from` and below `to`
 * (when given) count: the figures of disjoint ranges add up to the whole.
 */
export function tagRecallStats(
  throughRowid?: number,
  cards?: { from: string; to?: string },
): Promise<TagRecallRow[]> {
  const values: unknown[] = [];
  const bounds: string[] = [];
  if (throughRowid !== undefined) {
    values.push(throughRowid);
    bounds.push(`rowid <= $${values.length}`);
  }
  if (cards !== undefined) {
    values.push(cards.from);
    bounds.push(`item_id >= $${values.length}`);
    if (cards.to !== undefined) {
      values.push(cards.to);
      bounds.push(`item_id < $${values.length}`);
    }
  }
  const where = bounds.length === 0 ? "" : `WHERE ${bounds.join(" AND ")}`;
  return dbSelect<TagRecallRow>(
    `WITH per_card AS MATERIALIZED (
       SELECT item_id, COUNT(*) AS n, SUM(rating = 1) AS again, SUM(rating = 2) AS hard, SUM(rating >= 3) AS correct
       FROM review_log ${where} GROUP BY item_id
     ), per_tag AS (
       SELECT ot.tag_id, SUM(pc.n) AS reviews, SUM(pc.again) AS again, SUM(pc.hard) AS hard,
         SUM(pc.correct) AS correct, COUNT(*) AS cards
       FROM per_card pc CROSS JOIN object_tags ot ON ot.object_id = pc.item_id AND ot.object_type = 'item'
       GROUP BY ot.tag_id
     )
     SELECT g.id AS tag_id, g.name, t.reviews, t.again, t.hard, t.correct, t.cards
     FROM per_tag t JOIN tags g ON g.id = t.tag_id
     ORDER BY CAST(t.correct AS REAL) / t.reviews ASC, t.reviews DESC, g.id ASC`,
    values,
  );
}

export function listCardsByTag(tagId: string, limit = CARDS_PER_TAG): Promise<ItemRow[]> {
  return dbSelect<ItemRow>(
    "SELECT i.* FROM object_tags ot JOIN items i ON i.id = ot.object_id WHERE ot.tag_id = $1 AND ot.object_type = 'item' AND i.queue_status = 'normal' ORDER BY i.due ASC LIMIT $2",
    [tagId, limit],
  );
}

export function listLeeches(threshold: number, limit = LEECH_LIST_MAX): Promise<ItemRow[]> {
  return dbSelect<ItemRow>(
    "SELECT * FROM items WHERE lapses >= $1 ORDER BY lapses DESC, last_review DESC LIMIT $2",
    [threshold, limit],
  );
}

export interface WeakAreaSettings {
  threshold: number;
  minReviews: number;
}

export const DEFAULT_WEAK_AREA_SETTINGS: WeakAreaSettings = { threshold: 0.7, minReviews: 5 };

/** A stored number, or the fallback when empty or unreadable. */
function storedNumber(text: string | undefined, fallback: number): number {
  if (text === undefined || text.trim() === "") return fallback;
  const n = Number(text);
  return Number.isFinite(n) ? n : fallback;
}

export async function loadWeakAreaSettings(): Promise<WeakAreaSettings> {
  const s = await getSettings(["review_weak_area_threshold", "review_weak_area_min_reviews"]);
  return {
    threshold: storedNumber(s.review_weak_area_threshold, DEFAULT_WEAK_AREA_SETTINGS.threshold),
    minReviews: storedNumber(s.review_weak_area_min_reviews, DEFAULT_WEAK_AREA_SETTINGS.minReviews),
  };
}

/** The leech threshold for the repeated-miss list: 8 when empty, unreadable or 0. */
export async function loadLeechThreshold(): Promise<number> {
  const n = storedNumber((await getSettings(["review_leech_threshold"])).review_leech_threshold, 8);
  return n > 0 ? n : 8;
}

/** Tags with enough reviews whose clean recall is strictly below the threshold. */
export function filterWeakTags<T extends { reviews: number; correct: number }>(
  rows: readonly T[],
  settings: WeakAreaSettings,
): T[] {
  return rows.filter(
    (r) => r.reviews >= settings.minReviews && r.correct / r.reviews < settings.threshold,
  );
}

export async function loadWeakTags(): Promise<TagRecallRow[]> {
  const [rows, settings] = await Promise.all([tagRecallStats(), loadWeakAreaSettings()]);
  return filterWeakTags(rows, settings);
}

/** The cards of the tags in tag order, each once, at most `max`. */
export async function collectWeakAreaCards(
  tags: readonly { tag_id: string }[],
  max = WEAK_DRILL_MAX,
): Promise<ItemRow[]> {
  const seen = new Set<string>();
  const out: ItemRow[] = [];
  for (const tag of tags) {
    for (const card of await listCardsByTag(tag.tag_id)) {
      if (seen.has(card.id)) continue;
      seen.add(card.id);
      out.push(card);
      if (out.length >= max) return out;
    }
  }
  return out;
}

export type CalibrationKind = "tag" | "source" | "deck";
export type Severity = "underperforming" | "fragile" | "on_track";

export interface CalibrationRow {
  kind: CalibrationKind;
  id: string;
  name: string;
  reviews: number;
  expectedRecall: number;
  actualRecall: number;
  cleanRecall: number;
  gap: number;
  again: number;
  hard: number;
  good: number;
  easy: number;
  severity: Severity;
}

export const CALIBRATION_KINDS = ["tag", "source", "deck"] as const;

/** The figures of a group, summed from per-card (`cards`) or per-pair (`pairs`) sums. */
const GROUP_FIGURES = `SUM(n) AS reviews, SUM(predicted) / SUM(n) AS expectedRecall,
  CAST(SUM(recalled) AS REAL) / SUM(n) AS actualRecall, CAST(SUM(clean) AS REAL) / SUM(n) AS cleanRecall,
  SUM(r1) AS again, SUM(r2) AS hard, SUM(r3) AS good, SUM(r4) AS easy`;

/** The sums that `pairs` carries per (source, deck) pair. */
const PAIR_SUMS = `SUM(n) AS n, SUM(predicted) AS predicted, SUM(recalled) AS recalled, SUM(clean) AS clean,
  SUM(r1) AS r1, SUM(r2) AS r2, SUM(r3) AS r3, SUM(r4) AS r4`;

/**
 * Each kind's groups as (kind, id, name, figures), the group's name looked up
 * once per group afterwards. Tags walk their links in tag order (the link
 * key holds tag, type and card) and find each card's sums by its id, so the
 * links arrive grouped and nothing is sorted. Sources and decks are few: both
 * are summed from `pairs`, the cards' sums already added up per (source,
 * deck) pair, so the cards are sorted once for both kinds. A card's deck
 * that names no deck row joins the group of no deck ("Uncategorized").
 */
const CALIBRATION_GROUP_SQL: Record<CalibrationKind, string> = {
  tag: `SELECT 'tag' AS kind, g.id, g.name, t.* FROM (
      SELECT ${GROUP_FIGURES} , ot.tag_id AS gid
      FROM object_tags ot CROSS JOIN cards c ON c.item_id = ot.object_id
      WHERE ot.object_type = 'item'
      GROUP BY ot.tag_id HAVING SUM(n) >= $2
    ) t JOIN tags g ON g.id = t.gid`,
  source: `SELECT 'source' AS kind, t.gid AS id, COALESCE(s.title, '') AS name, t.* FROM (
      SELECT ${GROUP_FIGURES} , source_gid AS gid FROM pairs WHERE source_gid IS NOT NULL
      GROUP BY source_gid HAVING SUM(n) >= $2
    ) t LEFT JOIN sources s ON s.id = t.gid`,
  deck: `SELECT 'deck' AS kind, COALESCE(t.gid, 'deck-default') AS id, COALESCE(t.gname, 'Uncategorized') AS name, t.* FROM (
      SELECT ${GROUP_FIGURES} , d.id AS gid, d.name AS gname
      FROM pairs p LEFT JOIN decks d ON d.id = p.deck_gid
      GROUP BY d.id HAVING SUM(n) >= $2
    ) t`,
};

/** The calibration window, the reviews a group needs and the groups shown per kind, by default. */
export const CALIBRATION_DEFAULTS = { days: 90, minReviews: 20, limit: 25 } as const;

/** A card's source group: its own source, else its parent topic's (`i` is the card's row). */
export const CARD_SOURCE_SQL =
  "COALESCE(i.source_id, (SELECT pt.source_id FROM topics pt WHERE pt.id = i.parent_id))";

/** A card's deck: its own, else the default deck (`i` is the card's row). */
export const CARD_DECK_SQL =
  "COALESCE(i.deck_id, (SELECT id FROM decks WHERE is_default = 1 ORDER BY created LIMIT 1))";

/**
 * The ranked calibration rows of each kind over `groups` (one statement per
 * kind giving kind, id, name and the `GROUP_FIGURES` columns, groups of
 * fewer than $2 reviews left out); each kind keeps its own order and its
 * first $3 groups, and the kinds follow in the order given.
 */
export function rankedCalibrationSql(
  kinds: readonly CalibrationKind[],
  groups: Record<CalibrationKind, string>,
): string {
  const ranked = kinds.map(
    (kind, k) => `SELECT * FROM (
      SELECT ${k} AS kind_order, kind, id, name, reviews, expectedRecall, actualRecall, cleanRecall,
        actualRecall - expectedRecall AS gap, again, hard, good, easy,
        CASE WHEN actualRecall - expectedRecall <= -0.20 THEN 'underperforming'
             WHEN actualRecall - expectedRecall <= -0.10 THEN 'fragile' ELSE 'on_track' END AS severity
      FROM (${groups[kind]})
      ORDER BY gap ASC, reviews DESC, name ASC LIMIT $3)`,
  );
  return `SELECT kind, id, name, reviews, expectedRecall, actualRecall, cleanRecall, gap, again, hard, good, easy, severity
     FROM (${ranked.join(" UNION ALL ")})
     ORDER BY kind_order, gap ASC, reviews DESC, name ASC`;
}

/**
 * Predicted against actual recall per group of each kind, in one statement.
 * The window's calibrated reviews are read by the review index and summed per
 * card once (shared by every kind); each card's source (its own, else its
 * parent topic's) and deck (its own, else the default deck) are looked up
 * once. Each kind keeps its own order and limit; the kinds follow in the
 * order given.
 */
function calibrationQuery(
  kinds: readonly CalibrationKind[],
  options: { days?: number | null; minReviews?: number; limit?: number },
  now: number,
): Promise<CalibrationRow[]> {
  const days = options.days === undefined ? CALIBRATION_DEFAULTS.days : options.days;
  const since = days === null ? Number.MIN_SAFE_INTEGER : now - days * ONE_DAY_MS;
  return dbSelect<CalibrationRow>(
    `WITH per_card AS MATERIALIZED (
       SELECT item_id, COUNT(*) AS n, SUM(predicted_recall) AS predicted, SUM(rating >= 2) AS recalled,
         SUM(rating >= 3) AS clean, SUM(rating = 1) AS r1, SUM(rating = 2) AS r2, SUM(rating = 3) AS r3, SUM(rating = 4) AS r4
       FROM review_log WHERE review >= $1 AND predicted_recall IS NOT NULL GROUP BY +item_id
     ), cards AS MATERIALIZED (
       SELECT pc.*, ${CARD_SOURCE_SQL} AS source_gid, ${CARD_DECK_SQL} AS deck_gid
       FROM per_card pc CROSS JOIN items i ON i.id = pc.item_id
     ), pairs AS MATERIALIZED (
       SELECT source_gid, deck_gid, ${PAIR_SUMS} FROM cards GROUP BY source_gid, deck_gid
     )
     ${rankedCalibrationSql(kinds, CALIBRATION_GROUP_SQL)}`,
    [
      since,
      options.minReviews ?? CALIBRATION_DEFAULTS.minReviews,
      options.limit ?? CALIBRATION_DEFAULTS.limit,
    ],
  );
}

/** Predicted against actual recall per group of one kind, in one statement. */
export function calibrationStats(
  kind: CalibrationKind,
  options: { days?: number | null; minReviews?: number; limit?: number } = {},
  now: number = Date.now(),
): Promise<CalibrationRow[]> {
  return calibrationQuery([kind], options, now);
}

/** The groups of all three kinds (each at its defaults), in one statement. */
export function calibrationGroups(now: number = Date.now()): Promise<CalibrationRow[]> {
  return calibrationQuery(CALIBRATION_KINDS, {}, now);
}

/** The alerts: the groups that are not on track, by gap, reviews descending, name. */
export function calibrationAlerts(groups: readonly CalibrationRow[]): CalibrationRow[] {
  return groups
    .filter((r) => r.severity !== "on_track")
    .sort(
      (a, b) =>
        a.gap - b.gap || b.reviews - a.reviews || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0),
    );
}

// ---- Stats ----

export interface GradeCounts {
  again: number;
  hard: number;
  good: number;
  easy: number;
}

/**
 * The grade counts of the reviews from $1, named as `GradeCounts`: each a
 * count of one range of the (rating, review) index, so no row is read.
 */
const GRADE_COUNTS = (["again", "hard", "good", "easy"] as const)
  .map(
    (name, k) =>
      `(SELECT COUNT(*) FROM review_log WHERE rating = ${k + 1} AND review >= $1) AS ${name}`,
  )
  .join(", ");

function toGradeCounts(r: Partial<GradeCounts> | undefined): GradeCounts {
  return {
    again: Number(r?.again ?? 0),
    hard: Number(r?.hard ?? 0),
    good: Number(r?.good ?? 0),
    easy: Number(r?.easy ?? 0),
  };
}

export async function gradeCounts(days: number, now: number = Date.now()): Promise<GradeCounts> {
  const rows = await dbSelect<GradeCounts>(`SELECT ${GRADE_COUNTS}`, [now - days * ONE_DAY_MS]);
  return toGradeCounts(rows[0]);
}

export interface PeriodSummary {
  total: number;
  retention: number | null;
  items: number;
  bestDay: number;
  avgPerDay: number;
}

/** A period's summary and its grade counts, read together (one pass over the window's reviews for both). */
export interface PeriodFigures {
  summary: PeriodSummary;
  grades: GradeCounts;
}

/**
 * The count, the count not recalled (rating below 2, of any value), the grade
 * counts of the reviews from $1, and the number of cards; every review figure
 * counts index entries, so no row is read.
 */
const WINDOW_TOTALS_SQL = `SELECT (SELECT COUNT(*) FROM review_log WHERE review >= $1) AS total,
  (SELECT COUNT(*) FROM review_log WHERE rating < 2 AND review >= $1) AS unrecalled, ${GRADE_COUNTS},
  (SELECT COUNT(*) FROM items) AS cards`;

export async function periodFigures(
  days: number,
  now: number = Date.now(),
): Promise<PeriodFigures> {
  const since = now - days * ONE_DAY_MS;
  const daily = studyDayCounts(since, now);
  const [totals, best, first] = await Promise.all([
    dbSelect<GradeCounts & { total: number; unrecalled: number; cards: number }>(
      WINDOW_TOTALS_SQL,
      [since],
    ),
    dbSelect<{ best: number | null }>(`SELECT MAX(n) AS best FROM (${daily.sql})`, daily.params),
    dbSelect<{ first: number | null }>("SELECT MIN(review) AS first FROM review_log"),
  ]);
  const t = { total: 0, unrecalled: 0, cards: 0, ...totals[0] };
  // Distinct cards of a window with fewer reviews than cards are sorted from
  // its reviews; a longer window asks each card's reviews by the (item,
  // review) index instead, so its cost stays with the cards, not the reviews.
  const distinct =
    Number(t.total) <= Number(t.cards)
      ? "SELECT COUNT(DISTINCT item_id) AS items FROM review_log WHERE review >= $1"
      : "SELECT COUNT(*) AS items FROM items i WHERE EXISTS (SELECT 1 FROM review_log r WHERE r.item_id = i.id AND r.review >= $1)";
  const items = Number(t.total) === 0 ? [] : await dbSelect<{ items: number }>(distinct, [since]);
  const firstReview = first[0]?.first ?? null;
  const sinceFirst = firstReview === null ? 1 : Math.ceil((now - firstReview) / ONE_DAY_MS);
  const span = Math.max(1, Math.min(days, sinceFirst));
  return {
    summary: {
      total: Number(t.total),
      retention: t.total > 0 ? (Number(t.total) - Number(t.unrecalled)) / Number(t.total) : null,
      items: Number(items[0]?.items ?? 0),
      bestDay: Number(best[0]?.best ?? 0),
      avgPerDay: Number(t.total) / span,
    },
    grades: toGradeCounts(totals[0]),
  };
}

export async function periodSummary(
  days: number,
  now: number = Date.now(),
): Promise<PeriodSummary> {
  return (await periodFigures(days, now)).summary;
}

export interface DueForecast {
  overdue: number;
  /** Cards due on each of the next 30 study days, today first. */
  days: DayReviewCount[];
}

export async function dueForecast(now: number = Date.now()): Promise<DueForecast> {
  const start = studyDayStart(now);
  const end = studyDayStartAfter(start, FORECAST_STATS_DAYS);
  const params: unknown[] = [start, end];
  const day = studyDayIndex("due", start, end, params);
  const [rows, overdue] = await Promise.all([
    dbSelect<{ day: number; n: number }>(
      `SELECT ${day.sql} AS day, COUNT(*) AS n FROM items WHERE queue_status = 'normal' AND due >= $1 AND due < $2 GROUP BY day`,
      params,
    ),
    dbSelect<{ n: number }>(
      "SELECT COUNT(*) AS n FROM items WHERE queue_status = 'normal' AND due < $1",
      [start],
    ),
  ]);
  const counts = new Map(rows.map((r) => [Number(r.day), Number(r.n)]));
  const days: DayReviewCount[] = [];
  for (let d = 0; d < FORECAST_STATS_DAYS; d++) {
    days.push({ date: localDateKey(studyDayStartAfter(start, d)), count: counts.get(d) ?? 0 });
  }
  return { overdue: Number(overdue[0]?.n ?? 0), days };
}

export interface WeekRetention {
  week: string;
  reviews: number;
  recalled: number;
}

/** The "%Y-W%W" key of a local date: the year and the week, weeks starting on Monday (week 0 before the first Monday). */
export function weekKey(t: number): string {
  const d = new Date(t);
  const jan1 = new Date(d.getFullYear(), 0, 1);
  const dayOfYear = Math.round(
    (new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime() - jan1.getTime()) / ONE_DAY_MS,
  );
  const mondayBased = (d.getDay() + 6) % 7;
  const week = Math.floor((dayOfYear + 7 - mondayBased) / 7);
  return `${d.getFullYear()}-W${String(week).padStart(2, "0")}`;
}

/**
 * Recalled share per local week ("%Y-W%W") over ceil(days / 7) weeks. SQLite
 * groups the reviews by local calendar day; the page adds the day groups of
 * each week together.
 */
export async function weeklyRetention(
  days: number,
  now: number = Date.now(),
): Promise<WeekRetention[]> {
  const since = now - Math.ceil(days / 7) * 7 * ONE_DAY_MS;
  const origin = new Date(since);
  const first = new Date(origin.getFullYear(), origin.getMonth(), origin.getDate()).getTime();
  const params: unknown[] = [];
  const bind = (value: number) => {
    params.push(value);
    return `$${params.length}`;
  };
  const day = dayIndexSql("review", calendarOrigin(first, 0), since, now, bind);
  const ranges = dayRanges(since, now, (k) => addLocalDays(first, k));
  const sql = perDaySql(ranges, day, [REVIEW_COUNT, ["recalled", "SUM(rating >= 2)"]], params);
  const rows = await dbSelect<{ day: number; n: number; recalled: number }>(
    `${sql} ORDER BY day`,
    params,
  );
  const weeks = new Map<string, { reviews: number; recalled: number }>();
  for (const r of rows) {
    const key = weekKey(addLocalDays(first, Number(r.day)));
    const w = weeks.get(key) ?? { reviews: 0, recalled: 0 };
    w.reviews += Number(r.n);
    w.recalled += Number(r.recalled);
    weeks.set(key, w);
  }
  return [...weeks].map(([week, w]) => ({
    week,
    reviews: w.reviews,
    recalled: w.recalled / w.reviews,
  }));
}

export interface CardStateCounts {
  new: number;
  learning: number;
  review: number;
  relearning: number;
  suspended: number;
}

export async function cardStateCounts(): Promise<CardStateCounts> {
  const rows = await dbSelect<{ queue_status: string; state: string; n: number }>(
    "SELECT queue_status, state, COUNT(*) AS n FROM items GROUP BY queue_status, state",
  );
  const out: CardStateCounts = { new: 0, learning: 0, review: 0, relearning: 0, suspended: 0 };
  for (const r of rows) {
    const n = Number(r.n);
    if (r.queue_status === "suspended") out.suspended += n;
    else if (
      r.state === "new" ||
      r.state === "learning" ||
      r.state === "review" ||
      r.state === "relearning"
    )
      out[r.state] += n;
  }
  return out;
}

export interface CollectionCounts {
  sources: number;
  topics: number;
  cards: number;
}

export async function collectionCounts(): Promise<CollectionCounts> {
  const rows = await dbSelect<CollectionCounts>(
    "SELECT (SELECT COUNT(*) FROM sources) AS sources, (SELECT COUNT(*) FROM topics) AS topics, (SELECT COUNT(*) FROM items) AS cards",
  );
  const r = rows[0];
  return {
    sources: Number(r?.sources ?? 0),
    topics: Number(r?.topics ?? 0),
    cards: Number(r?.cards ?? 0),
  };
}

export type HardCard = ItemRow & { source_title: string | null };

export function hardestCards(limit = HARDEST_MAX): Promise<HardCard[]> {
  return dbSelect<HardCard>(
    "SELECT i.*, s.title AS source_title FROM items i LEFT JOIN sources s ON s.id = i.source_id WHERE i.lapses > 0 ORDER BY i.lapses DESC, i.reps ASC LIMIT $1",
    [limit],
  );
}

export const STRENGTH_BUCKETS = ["New", "<1d", "1–7d", "1–3w", "3w–2mo", "2–6mo", "6mo+"] as const;

/** Non-suspended cards by stability, in the seven buckets. */
export async function memoryStrength(): Promise<DayReviewCount[]> {
  const rows = await dbSelect<{ bucket: number; n: number }>(
    `SELECT CASE WHEN state = 'new' OR reps = 0 THEN 0 WHEN stability < 1 THEN 1 WHEN stability < 7 THEN 2
       WHEN stability < 21 THEN 3 WHEN stability < 60 THEN 4 WHEN stability < 180 THEN 5 ELSE 6 END AS bucket,
       COUNT(*) AS n
     FROM items WHERE queue_status <> 'suspended' GROUP BY bucket`,
  );
  const counts = new Map(rows.map((r) => [Number(r.bucket), Number(r.n)]));
  return STRENGTH_BUCKETS.map((label, k) => ({ date: label, count: counts.get(k) ?? 0 }));
}

// ---- Card labels of these views ----

const str = (v: unknown): string => (typeof v === "string" ? v : "");

/** A repeated-miss row's label: cloze text, slider question, "(image occlusion)", else the front. */
export function leechLabel(fields: string): string {
  const r = parseFieldRecord(fields);
  if (Object.keys(r).length === 0) return "(card)";
  if (r.kind === "cloze" && str(r.text) !== "") return replaceClozes(str(r.text), (c) => c.answer);
  if (r.kind === "slider") return str(r.question) || "(card)";
  if (r.kind === "occlusion") return "(image occlusion)";
  return str(r.front) || str(r.prompt) || "(card)";
}

/** A hardest card's front, question or text; "(no front)" when none. */
export function hardCardFront(fields: string): string {
  const r = parseFieldRecord(fields);
  return str(r.front) || str(r.question) || str(r.prompt) || str(r.text) || "(no front)";
}
