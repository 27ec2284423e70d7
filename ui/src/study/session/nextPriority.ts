// The rules of the Next & Priority popover apart from its view: when each
// "Next" choice brings the topic back, what the chosen importance sets, the
// preview line, and the one schedule patch that Apply writes.

import {
  bandLine,
  type ImportanceChoice,
  noonOfDate,
  type PriorityPresetKey,
  priorityPresets,
} from "../queue/priorityDialogRules";
import { daysUntil, dueAtNoonInDays } from "../scheduling/studyDay";
import type { TopicSchedulePatch } from "../scheduling/topicPatch";

/** "Today / again soon" comes back this many minutes later, with no interval of its own. */
const AGAIN_SOON_MS = 10 * 60_000;

export const nextIntervalPresets = [
  { key: "soon", label: "Today / again soon", days: 0 },
  { key: "tomorrow", label: "Tomorrow", days: 1 },
  { key: "2days", label: "In 2 days", days: 2 },
  { key: "week", label: "In 1 week", days: 7 },
] as const;

export type NextPresetKey = (typeof nextIntervalPresets)[number]["key"];

/** "In 2 days" unless the learner picks another. */
export const DEFAULT_NEXT_PRESET: NextPresetKey = "2days";

/** A preset, or a custom date as "YYYY-MM-DD". */
export type NextChoice = { preset: NextPresetKey } | { date: string };

/** The due time and interval that a Next choice gives; null for an unreadable or past date. */
export function nextDueForChoice(
  choice: NextChoice,
  now: number,
): { due: number; interval: number } | null {
  if ("preset" in choice) {
    const preset = nextIntervalPresets.find((p) => p.key === choice.preset);
    if (!preset) return null;
    if (preset.key === "soon") return { due: now + AGAIN_SOON_MS, interval: 0 };
    return { due: dueAtNoonInDays(preset.days, now), interval: preset.days };
  }
  const noon = noonOfDate(choice.date);
  if (noon === null || noon < dueAtNoonInDays(0, now)) return null;
  return { due: noon, interval: daysUntil(noon, now) };
}

function presetValue(key: PriorityPresetKey): number {
  return priorityPresets.find((p) => p.key === key)?.value ?? 0.5;
}

/**
 * What Apply writes: suspending touches only the state; otherwise the due,
 * the interval and the chosen importance's priority. Null when the Next
 * choice cannot be used (a custom date before today).
 */
export function topicPatchForChoice(
  next: NextChoice,
  importance: ImportanceChoice,
  now: number,
): TopicSchedulePatch | null {
  if (importance === "suspend") return { state: "suspended" };
  const when = nextDueForChoice(next, now);
  if (!when) return null;
  return { due: when.due, interval: when.interval, priority: presetValue(importance) };
}

/** "Next due <weekday, date> - <band> · <percent>", "Suspended", or null when nothing applies. */
export function nextPriorityPreview(
  next: NextChoice,
  importance: ImportanceChoice,
  now: number,
): string | null {
  if (importance === "suspend") return "Suspended";
  const when = nextDueForChoice(next, now);
  if (!when) return null;
  const date = new Date(when.due).toLocaleDateString(undefined, {
    weekday: "short",
    month: "short",
    day: "numeric",
  });
  return `Next due ${date} - ${bandLine(presetValue(importance))}`;
}
