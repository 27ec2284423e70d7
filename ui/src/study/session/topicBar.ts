// The review session's topic bar: what the typed days or the typed A-Factor
// make of the next interval, what the days field shows, what Next rep sends,
// and when a typed A-Factor is saved. Typing one of the two clears the other
// (the session does that); here each draft holds at most one of them.

import {
  clampAFactor,
  DEFAULT_TOPIC_A_FACTOR,
  nextTopicInterval,
  type TopicIntervalInput,
} from "../scheduling/algorithmA";

export interface TopicBarDraft {
  /** The days field as typed; "" when not typed. */
  days: string;
  /** The A-Factor field as typed; "" when not typed. */
  aFactor: string;
}

export const emptyTopicBarDraft: TopicBarDraft = { days: "", aFactor: "" };

export interface TopicBarView {
  /** "comes back in ~N day(s)". */
  comesBackDays: number;
  /** The text of the days field. */
  daysField: string;
  /** Days that Next rep sends; undefined for the automatic interval. */
  explicitDays: number | undefined;
}

/** Typed days: a positive number, else null. */
export function parseTypedDays(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** A typed A-Factor held to 1.1..9, or null when nothing usable is typed. */
export function parseTypedAFactor(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? clampAFactor(n) : null;
}

/** Days from a typed A-Factor: the interval times A (A alone for a first pass), at least 1. */
function daysFromAFactor(interval: number, a: number): number {
  return Math.max(1, Math.round(interval > 0 ? interval * a : a));
}

/**
 * The bar for a topic and the draft. "comes back in" shows what Next rep
 * would do: the typed days when days are typed (also past the A-Factor's
 * bounds and on a first pass), else the interval that the typed or stored
 * A-Factor gives.
 */
export function topicBarView(
  topic: TopicIntervalInput,
  now: number,
  draft: TopicBarDraft,
): TopicBarView {
  const interval = topic.interval ?? 0;
  const typedA = parseTypedAFactor(draft.aFactor);
  const typedDays = parseTypedDays(draft.days);
  const a = typedA ?? topic.a_factor ?? DEFAULT_TOPIC_A_FACTOR;
  const automatic = nextTopicInterval({ a_factor: a, interval: topic.interval }, now).interval;
  const comesBackDays = Math.max(1, Math.round(typedDays ?? automatic));
  if (draft.days.trim() !== "") {
    return { comesBackDays, daysField: draft.days, explicitDays: typedDays ?? undefined };
  }
  if (typedA !== null) {
    const days = daysFromAFactor(interval, typedA);
    return { comesBackDays, daysField: String(days), explicitDays: days };
  }
  return { comesBackDays, daysField: String(comesBackDays), explicitDays: undefined };
}

/** The typed A-Factor when it differs from the stored one by more than 0.001; else null. */
export function aFactorToSave(topic: TopicIntervalInput, draft: TopicBarDraft): number | null {
  const typed = parseTypedAFactor(draft.aFactor);
  if (typed === null) return null;
  if (topic.a_factor !== null && Math.abs(typed - topic.a_factor) <= 0.001) return null;
  return typed;
}
