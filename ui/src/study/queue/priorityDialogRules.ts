// The rules of the priority dialog apart from its view: the schedule
// preview texts, the due a typed day count or date gives, and the patch that
// OK sends.

import { clampPriority, priorityBand, priorityPercent } from "../scheduling/priority";
import { dueAtNoonInDays, ONE_DAY_MS } from "../scheduling/studyDay";
import type { TopicSchedulePatch } from "../scheduling/topicPatch";

export const MIN_A_FACTOR = 1.1;
export const MAX_A_FACTOR = 9;

/** The four presets of the quick importance menu and the review popover. */
export const priorityPresets = [
  { key: "critical", label: "Critical", value: 0.95 },
  { key: "high", label: "High", value: 0.75 },
  { key: "normal", label: "Normal", value: 0.5 },
  { key: "low", label: "Low", value: 0.25 },
] as const;

export type PriorityPresetKey = (typeof priorityPresets)[number]["key"];

/** A preset, or suspending the topic instead. */
export type ImportanceChoice = PriorityPresetKey | "suspend";

/** The preset whose band holds p (Someday counts as Low). */
export function priorityPresetKey(p: number): PriorityPresetKey {
  const key = priorityBand(p).key;
  return key === "someday" ? "low" : key;
}

export function bandLine(p: number): string {
  return `${priorityBand(p).label} · ${priorityPercent(p)}%`;
}

/** "today", "tomorrow", "in N days", "in N mo" or "in N.N yr" for a whole number of days. */
export function relativeDays(days: number): string {
  if (days <= 0) return "today";
  if (days === 1) return "tomorrow";
  if (days < 30) return `in ${days} days`;
  if (days < 365) return `in ${Math.round(days / 30)} mo`;
  return `in ${(days / 365).toFixed(1)} yr`;
}

/** Noon of a "YYYY-MM-DD" date, or null when unreadable. */
export function noonOfDate(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0, 0);
  return Number.isNaN(d.getTime()) ? null : d.getTime();
}

export interface ScheduleDraft {
  days: string;
  date: string;
  aFactor: string;
}

/** The new due and its day count, when the draft changes the due date. */
export function draftDue(draft: ScheduleDraft, now: number): { due: number; days: number } | null {
  if (draft.date !== "") {
    const noon = noonOfDate(draft.date);
    const today = dueAtNoonInDays(0, now);
    if (noon === null) return null;
    const due = Math.max(noon, today);
    return { due, days: Math.max(0, Math.round((due - today) / ONE_DAY_MS)) };
  }
  if (draft.days.trim() === "") return null;
  const days = Math.round(Number(draft.days));
  if (!Number.isFinite(days) || days < 0) return null;
  if (days === 0) return { due: now, days: 0 };
  return { due: dueAtNoonInDays(days, now), days };
}

/** The typed A-Factor limited to 1.1..9, or null when blank or unreadable (keep). */
export function draftAFactor(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  return Math.min(MAX_A_FACTOR, Math.max(MIN_A_FACTOR, n));
}

export function schedulePreview(draft: ScheduleDraft, currentAFactor: number, now: number): string {
  const due = draftDue(draft, now);
  const head = due
    ? `Next due ${new Date(due.due).toLocaleDateString()} · ${relativeDays(due.days)}`
    : "Schedule unchanged · due now (re-ranking only)";
  const typed = draftAFactor(draft.aFactor);
  const a = typed ?? currentAFactor;
  return `${head} · A-Factor ${a.toFixed(2)}${typed === null ? " (unchanged)" : ""}`;
}

/** What OK sends: the position only when it was moved exactly and no chip was used. */
export function dialogPatch(input: {
  priority: number;
  currentAFactor: number;
  draft: ScheduleDraft;
  position: number | null;
  now: number;
}): TopicSchedulePatch {
  const patch: TopicSchedulePatch = {
    priority: clampPriority(input.priority),
    a_factor: draftAFactor(input.draft.aFactor) ?? input.currentAFactor,
  };
  if (input.position !== null) patch.position = input.position;
  const due = draftDue(input.draft, input.now);
  if (due) {
    patch.due = due.due;
    patch.interval = Math.max(1, Math.round(due.days));
  }
  return patch;
}
