// Device-local per-study-day markers of the study session: topics done today
// ("bw_ta_<day>") and the choice to study past today's targets
// ("bw_study_ahead_<day>"). Kept in the web view's local storage.

import { studyDayKey } from "./studyDay";

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The page's local storage, or a memory store where there is none (tests, workers). */
export function defaultStore(): KeyValueStore {
  const storage = (globalThis as { localStorage?: KeyValueStore }).localStorage;
  if (storage) return storage;
  const memory = new Map<string, string>();
  return { getItem: (k) => memory.get(k) ?? null, setItem: (k, v) => void memory.set(k, v) };
}

export const topicsDoneKey = (now: number) => `bw_ta_${studyDayKey(now)}`;
export const studyAheadKey = (now: number) => `bw_study_ahead_${studyDayKey(now)}`;

export function topicsDoneToday(store: KeyValueStore, now: number): number {
  const n = Number.parseInt(store.getItem(topicsDoneKey(now)) ?? "", 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** Adds delta to today's topic counter, never going below 0. */
export function addTopicsDoneToday(store: KeyValueStore, now: number, delta: number): number {
  const next = Math.max(0, topicsDoneToday(store, now) + delta);
  store.setItem(topicsDoneKey(now), String(next));
  return next;
}

export function studyAheadToday(store: KeyValueStore, now: number): boolean {
  return store.getItem(studyAheadKey(now)) === "1";
}

export function markStudyAheadToday(store: KeyValueStore, now: number): void {
  store.setItem(studyAheadKey(now), "1");
}

/** Back to normal balancing for the rest of the study day. */
export function clearStudyAheadToday(store: KeyValueStore, now: number): void {
  store.setItem(studyAheadKey(now), "");
}
