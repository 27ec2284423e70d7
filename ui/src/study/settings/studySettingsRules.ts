// The study settings' ranges, commits of typed numbers and hint texts.

import type { NumberSettingField as NumberField } from "../../shell/settingsArea/controls";
import { MAX_NEW_CARD_DELAY_DAYS, parseNewCardDelayDays } from "../scheduling/newCardDelay";

export const MIN_MAX_INTERVAL = 30;
export const MAX_MAX_INTERVAL = 36_500;

const typedNumber = (text: string): number | null => {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
};

/** "Maximum interval": below 30 becomes 30, above 36,500 or unreadable (also empty) 36,500. */
export function commitMaxInterval(text: string): number {
  const n = typedNumber(text);
  if (n === null) return MAX_MAX_INTERVAL;
  return Math.min(MAX_MAX_INTERVAL, Math.max(MIN_MAX_INTERVAL, Math.round(n)));
}

/** "Next day starts at": 0..23, unreadable 0. */
export function commitDayStart(text: string): number {
  const n = typedNumber(text);
  if (n === null) return 0;
  return Math.min(23, Math.max(0, Math.trunc(n)));
}

/** "New card first review": whole days 0..30 as the new-card delay reads them. */
export function commitNewCardDelay(text: string): number {
  return Math.min(MAX_NEW_CARD_DELAY_DAYS, parseNewCardDelayDays(text));
}

export function newCardDelayHint(days: number): string {
  if (days <= 0) return "Immediately after creation";
  if (days === 1) return "Next day";
  return `${days} days after creation`;
}

export function spreadHint(centre: number, spread: number): string {
  if (spread <= 0) return "Off — every new topic is identical";
  const half = spread / 2;
  return `±${half.toFixed(2)} — new topics land in ${(centre - half).toFixed(2)}–${(centre + half).toFixed(2)}`;
}

export interface SliderSpec {
  field: NumberField;
  label: string;
  min: number;
  max: number;
  step: number;
  hint: (v: number) => string;
}

const or = (v: number, on: (v: number) => string, off: string) => (v > 0 ? on(v) : off);

export const reviewSliders: SliderSpec[] = [
  {
    field: "autoRevealSecs",
    label: "Auto-reveal timer",
    min: 0,
    max: 30,
    step: 1,
    hint: (v) => or(v, (n) => `${n}s`, "Off (manual)"),
  },
  {
    field: "breakAfter",
    label: "Break reminder",
    min: 0,
    max: 100,
    step: 5,
    hint: (v) => or(v, (n) => `After every ${n} cards`, "Off"),
  },
];

export const balanceSliders: SliderSpec[] = [
  {
    field: "dailyTopicLimit",
    label: "Daily topic limit",
    min: 0,
    max: 100,
    step: 5,
    hint: (v) => or(v, (n) => `${n} topics/day`, "Unlimited"),
  },
  {
    field: "dailyItemLimit",
    label: "Daily card limit",
    min: 0,
    max: 500,
    step: 10,
    hint: (v) => or(v, (n) => `${n} cards/day`, "Unlimited"),
  },
  {
    field: "dailyNewItemLimit",
    label: "New cards/day cap",
    min: 0,
    max: 100,
    step: 5,
    hint: (v) => or(v, (n) => `${n} new cards/day`, "Off (no separate cap)"),
  },
  {
    field: "itemsPerTopic",
    label: "Topic run limit",
    min: 0,
    max: 20,
    step: 1,
    hint: (v) => or(v, (n) => `At most ${n} topics in a row`, "Automatic (2 topics)"),
  },
];

export const leakSliders: SliderSpec[] = [
  {
    field: "leechThreshold",
    label: "Repeated-miss threshold",
    min: 0,
    max: 20,
    step: 1,
    hint: (v) => or(v, (n) => `Auto-suspend after ${n} lapses`, "Off — never auto-suspend"),
  },
  {
    field: "weakAreaThreshold",
    label: "Weak-area accuracy",
    min: 0.4,
    max: 0.95,
    step: 0.05,
    hint: (v) => `Below ${Math.round(v * 100)}% recall counts as weak`,
  },
  {
    field: "weakAreaMinReviews",
    label: "Weak-area minimum reviews",
    min: 1,
    max: 30,
    step: 1,
    hint: (v) => `At least ${v} review${v === 1 ? "" : "s"} before a tag qualifies`,
  },
];

/** The FSRS keys "Reset all FSRS params to defaults" writes back. */
export const FSRS_RESET_FIELDS = [
  "fsrsRetention",
  "fsrsMaxInterval",
  "fsrsEnableFuzz",
  "fsrsEnableShortTerm",
  "newCardInitialDelayDays",
  "fsrsWeights",
] as const;
