// Texts of the Weak Areas and Stats views made from their figures.

import type { CalibrationRow } from "./studyStats";

export const PERIODS = [
  { days: 7, label: "7 days" },
  { days: 30, label: "30 days" },
  { days: 90, label: "90 days" },
  { days: 365, label: "1 year" },
] as const;

export const pct = (share: number) => `${Math.round(share * 100)}%`;

const plural = (n: number, one: string, many = `${one}s`) =>
  `${n.toLocaleString()} ${n === 1 ? one : many}`;

export function calibrationLine(row: CalibrationRow): string {
  const gap = Math.round(row.gap * 100);
  return `Expected ${pct(row.expectedRecall)} - Actual ${pct(row.actualRecall)} - Gap ${gap > 0 ? "+" : ""}${gap}%`;
}

export function severityLabel(row: CalibrationRow): string {
  return row.severity === "underperforming"
    ? "Underperforming"
    : row.severity === "fragile"
      ? "Fragile"
      : "On track";
}

export const kindLabel = { tag: "Tag", source: "Source", deck: "Deck" } as const;

/** "N weak area(s) below T% recall —" */
export function weakBarLead(count: number, threshold: number): string {
  return `${plural(count, "weak area")} below ${pct(threshold)} recall —`;
}

/** Up to four names joined, "…" when more. */
export function weakBarNames(names: readonly string[]): string {
  return names.slice(0, 4).join(", ") + (names.length > 4 ? ", …" : "");
}

export type RecallStanding = "weak" | "shaky" | "solid";

export function recallStanding(share: number): RecallStanding {
  if (share < 0.7) return "weak";
  if (share < 0.85) return "shaky";
  return "solid";
}

export function weakSpotsHeader(weak: number): string {
  return weak === 0 ? "no weak spots" : `${plural(weak, "weak spot")} to drill`;
}

export function tagRowCounts(cards: number, reviews: number): string {
  return `${plural(cards, "card")} · ${plural(reviews, "review")}`;
}

export function leechIntro(threshold: number): string {
  return `Cards you keep forgetting (≥${threshold} lapses). More reps won't fix broken wording — rewrite or split them so they actually stick. Suspended cards stay out of the queue until you reformulate or re-activate them.`;
}

/** The line under the weekly retention chart, with at least 50 reviews in the period. */
export function retentionTargetLine(
  target: number,
  actual: number,
  reviews: number,
  days: number,
): string | null {
  if (reviews < 50) return null;
  const head = `Target ${pct(target)} · actual ${pct(actual)} over the last ${days} days`;
  const diff = Math.round(actual * 100) - Math.round(target * 100);
  if (diff <= -5)
    return `${head} — below target. Consider re-optimizing the FSRS parameters (Settings → Algorithm) and reformulating the hardest cards below.`;
  if (diff >= 5)
    return `${head} — above target. You're retaining more than you asked for; you could raise the target retention, or enjoy the surplus.`;
  return `${head} — on target ✓`;
}

/** A stored target retention, 0.9 when empty or unreadable. */
export function parseTargetRetention(text: string | undefined): number {
  const n = Number(text);
  return text === undefined || text.trim() === "" || !Number.isFinite(n) ? 0.9 : n;
}
