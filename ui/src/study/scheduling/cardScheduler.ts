// The program's wrapper around the FSRS-6 scheduler of ts-fsrs: configuration
// from the settings, card rows to scheduler cards and back, and what one grade
// computes (the new schedule and the review-log row). Grading is pure.

import {
  type Card,
  dateDiffInDays,
  type FSRS,
  type FSRSParameters,
  fsrs,
  type Grade,
  State,
} from "ts-fsrs";

export type CardState = "new" | "learning" | "review" | "relearning";
export type CardRating = 1 | 2 | 3 | 4;

/** The schedule part of a card row. */
export interface CardSchedule {
  due: number;
  state: CardState;
  stability: number;
  difficulty: number;
  elapsed_days: number;
  scheduled_days: number;
  reps: number;
  lapses: number;
  learning_steps: number;
  last_review: number | null;
}

/** A card row as far as grading needs it. */
export interface GradableCard extends CardSchedule {
  id: string;
}

/** One `review_log` row (its id is made when it is committed). */
export interface ReviewLogEntry {
  item_id: string;
  rating: number;
  state: string;
  due: number;
  stability: number;
  difficulty: number;
  elapsed_days: number;
  last_elapsed_days: number;
  scheduled_days: number;
  review: number;
  duration: number | null;
  predicted_recall: number | null;
}

export interface GradeResult {
  schedule: CardSchedule;
  log: ReviewLogEntry;
}

/** The parameter object the settings hand over (ts-fsrs's own keys). */
export interface FsrsSchedulerParams {
  request_retention?: number;
  maximum_interval?: number;
  enable_fuzz?: boolean;
  enable_short_term?: boolean;
  w?: unknown;
}

/** Reviews that took longer than this are not kept as a duration. */
export const MAX_REVIEW_DURATION_MS = 1_200_000;

const STATE_BY_NAME: Record<CardState, State> = {
  new: State.New,
  learning: State.Learning,
  review: State.Review,
  relearning: State.Relearning,
};

const NAME_BY_STATE = new Map<number, CardState>(
  Object.entries(STATE_BY_NAME).map(([name, state]) => [state, name as CardState]),
);

export function stateName(state: number): CardState | undefined {
  return NAME_BY_STATE.get(state);
}

function weightsOrNull(w: unknown): number[] | null {
  if (!Array.isArray(w)) return null;
  if (![17, 19, 21].includes(w.length)) return null;
  if (!w.every((x) => typeof x === "number" && Number.isFinite(x))) return null;
  return w as number[];
}

function positiveOr(value: number | undefined, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : fallback;
}

/** The ts-fsrs parameters for a settings object; unusable weights fall back to the defaults. */
export function schedulerParameters(params: FsrsSchedulerParams): Partial<FSRSParameters> {
  const out: Partial<FSRSParameters> = {
    request_retention: positiveOr(params.request_retention, 0.9),
    maximum_interval: positiveOr(params.maximum_interval, 36500),
    enable_fuzz: params.enable_fuzz ?? true,
    enable_short_term: params.enable_short_term ?? true,
  };
  const w = weightsOrNull(params.w);
  if (w) out.w = w;
  return out;
}

function build(params: FsrsSchedulerParams): FSRS {
  try {
    return fsrs(schedulerParameters(params));
  } catch {
    // Weights the library refuses (out of its bounds) fall back to its defaults.
    const { w: _refused, ...rest } = schedulerParameters(params);
    return fsrs(rest);
  }
}

let scheduler: FSRS = build({ enable_fuzz: true });

/** Replaces the page's scheduler; every later grade uses these parameters. */
export function configureFsrsScheduler(params: FsrsSchedulerParams): void {
  scheduler = build(params);
}

/** The scheduler grades run on (also for comparing against the library directly). */
export function currentFsrsScheduler(): FSRS {
  return scheduler;
}

/** The scheduler's lowest stability; below it (or below difficulty 1) it refuses to grade. */
const MIN_STABILITY = 0.001;

/**
 * A seen card whose memory state the scheduler would refuse (difficulty
 * below 1, stability below its minimum, or not a number, as imports and old
 * rows can hold) is graded as having no memory state yet, instead of failing
 * every grade of that card.
 */
function usableMemory(row: CardSchedule): { stability: number; difficulty: number } {
  const d = Number(row.difficulty);
  const s = Number(row.stability);
  if (row.state === "new") return { stability: s, difficulty: d };
  if (!Number.isFinite(d) || !Number.isFinite(s) || d < 1 || s < MIN_STABILITY) {
    return { stability: 0, difficulty: 0 };
  }
  return { stability: s, difficulty: d };
}

export function toSchedulerCard(row: CardSchedule): Card {
  const card: Card = {
    due: new Date(row.due),
    ...usableMemory(row),
    scheduled_days: row.scheduled_days,
    learning_steps: row.learning_steps,
    reps: row.reps,
    lapses: row.lapses,
    state: STATE_BY_NAME[row.state] ?? State.New,
  };
  if (row.last_review !== null && row.last_review !== undefined) {
    card.last_review = new Date(row.last_review);
  }
  return card;
}

/** The chance of recall at now, before a grade; null for new cards and on any failure. */
export function predictedRecall(row: CardSchedule, card: Card, now: number): number | null {
  if (row.state === "new") return null;
  try {
    const r = Number(scheduler.retrievability(card, new Date(now)));
    if (!Number.isFinite(r)) return null;
    return Math.min(1, Math.max(0, r));
  } catch {
    return null;
  }
}

export function clampReviewDuration(ms: number | null | undefined): number | null {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return null;
  const rounded = Math.round(ms);
  return rounded >= 1 && rounded <= MAX_REVIEW_DURATION_MS ? rounded : null;
}

/**
 * Whole days since the last review as the scheduler counts them (calendar days
 * in UTC; 0 for a new card). ts-fsrs 6 no longer reports this number, so it is
 * derived here the same way the scheduler computes it internally.
 */
export function elapsedDaysAt(row: CardSchedule, now: number): number {
  if (row.state === "new" || row.last_review === null || row.last_review === undefined) return 0;
  return dateDiffInDays(new Date(row.last_review), new Date(now));
}

export function gradeCard(
  row: GradableCard,
  rating: CardRating,
  now: number = Date.now(),
  shownMs?: number | null,
): GradeResult {
  const card = toSchedulerCard(row);
  const recall = predictedRecall(row, card, now);
  const { card: next, log } = scheduler.next(card, new Date(now), rating as Grade);
  const elapsed = elapsedDaysAt(row, now);
  const schedule: CardSchedule = {
    due: next.due.getTime(),
    state: stateName(next.state) ?? row.state,
    stability: next.stability,
    difficulty: next.difficulty,
    elapsed_days: elapsed,
    scheduled_days: next.scheduled_days,
    reps: next.reps,
    lapses: next.lapses,
    learning_steps: next.learning_steps,
    last_review: next.last_review ? next.last_review.getTime() : now,
  };
  return {
    schedule,
    log: {
      item_id: row.id,
      rating: log.rating,
      state: stateName(log.state) ?? row.state,
      due: log.due.getTime(),
      stability: log.stability,
      difficulty: log.difficulty,
      elapsed_days: elapsed,
      last_elapsed_days: row.elapsed_days ?? 0,
      scheduled_days: log.scheduled_days,
      review: log.review.getTime(),
      duration: clampReviewDuration(shownMs),
      predicted_recall: recall,
    },
  };
}
