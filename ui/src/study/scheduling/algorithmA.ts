// "Algorithm A": the A-Factor rule that gives a topic its next interval, and
// the module state (A-Factor base and spread) that the settings configure.

import { addDaysCalendar } from "./studyDay";

export const A_FACTOR_MIN = 1.1;
export const A_FACTOR_MAX = 9;
/** The A-Factor of a topic row that has none. */
export const DEFAULT_TOPIC_A_FACTOR = 3.5;
export const DEFAULT_A_FACTOR_BASE = 1.2;
export const DEFAULT_A_FACTOR_SPREAD = 0.2;

let base = DEFAULT_A_FACTOR_BASE;
let spread = DEFAULT_A_FACTOR_SPREAD;

export function clampAFactor(a: number): number {
  return Math.min(A_FACTOR_MAX, Math.max(A_FACTOR_MIN, a));
}

/** Called with `ir_initial_a_factor` and `ir_a_factor_spread`; an absent spread keeps the last. */
export function configureAlgorithmA(config: {
  initialAFactor: number;
  aFactorSpread?: number;
}): void {
  base = Number.isNaN(config.initialAFactor)
    ? DEFAULT_A_FACTOR_BASE
    : clampAFactor(config.initialAFactor);
  if (config.aFactorSpread !== undefined && !Number.isNaN(config.aFactorSpread)) {
    spread = Math.min(4, Math.max(0, config.aFactorSpread));
  }
}

/** The current base and spread of new topics' A-Factors. */
export function algorithmAConfig(): { base: number; spread: number } {
  return { base, spread };
}

/** base + (r - 0.5) x spread, clamped; r is uniform in 0..1 (NaN counts as 0.5). */
export function aFactorFromRandom(r: number): number {
  const u = Number.isNaN(r) ? 0.5 : r;
  return clampAFactor(base + (u - 0.5) * spread);
}

export interface TopicIntervalInput {
  a_factor: number | null;
  interval: number | null;
}

export interface TopicNextSchedule {
  interval: number;
  due: number;
  a_factor: number;
}

/**
 * The next interval of a topic. An explicit choice of d > 0 days sets the
 * interval and teaches the A-Factor (d / previous interval); otherwise a first
 * pass gets round(A) days (at least 1) and later passes multiply the interval
 * by A without rounding. Whole days step on the local calendar, so the wall
 * clock time is kept across daylight-saving changes.
 */
export function nextTopicInterval(
  topic: TopicIntervalInput,
  now: number,
  explicitDays?: number,
): TopicNextSchedule {
  const a = topic.a_factor ?? DEFAULT_TOPIC_A_FACTOR;
  const previous = topic.interval ?? 0;
  if (explicitDays !== undefined && explicitDays > 0) {
    return {
      interval: explicitDays,
      due: addDaysCalendar(now, explicitDays),
      a_factor: previous > 0 ? clampAFactor(explicitDays / previous) : a,
    };
  }
  const interval = previous <= 0 ? Math.max(1, Math.round(a)) : previous * a;
  return { interval, due: addDaysCalendar(now, interval), a_factor: a };
}
