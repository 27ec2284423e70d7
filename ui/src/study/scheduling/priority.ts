// What a topic's priority (0..1, higher comes sooner) means and how it is
// shown: the five named bands, percent and rank conversions, and the spread
// of priorities given to automatically extracted children.

export interface PriorityBand {
  key: "critical" | "high" | "normal" | "low" | "someday";
  label: string;
  min: number;
  value: number;
  color: string;
}

export const PRIORITY_BANDS: readonly PriorityBand[] = [
  { key: "critical", label: "Critical", min: 0.85, value: 0.95, color: "#e5384f" },
  { key: "high", label: "High", min: 0.65, value: 0.75, color: "#f0851f" },
  { key: "normal", label: "Normal", min: 0.35, value: 0.5, color: "#39a85a" },
  { key: "low", label: "Low", min: 0.15, value: 0.25, color: "#2f86d1" },
  { key: "someday", label: "Someday", min: 0, value: 0.07, color: "#7a52c9" },
];

export const DEFAULT_PRIORITY = 0.5;

export const postponePresets: readonly { label: string; days: number }[] = [
  { label: "Tomorrow", days: 1 },
  { label: "3 days", days: 3 },
  { label: "1 week", days: 7 },
  { label: "2 weeks", days: 14 },
  { label: "1 month", days: 30 },
  { label: "3 months", days: 90 },
];

/** p limited to 0..1; NaN gives 0.5. */
export function clampPriority(p: number): number {
  if (Number.isNaN(p)) return DEFAULT_PRIORITY;
  return Math.min(1, Math.max(0, p));
}

function bandIndex(p: number): number {
  const c = clampPriority(p);
  const i = PRIORITY_BANDS.findIndex((band) => band.min <= c);
  return i < 0 ? PRIORITY_BANDS.length - 1 : i;
}

export function priorityBand(p: number): PriorityBand {
  return PRIORITY_BANDS[bandIndex(p)] as PriorityBand;
}

/** [min, max] of p's band: the band's min and the min of the band above it (1 for the top band). */
export function priorityBandBounds(p: number): [number, number] {
  const i = bandIndex(p);
  const band = PRIORITY_BANDS[i] as PriorityBand;
  const above = i > 0 ? (PRIORITY_BANDS[i - 1] as PriorityBand).min : 1;
  return [band.min, above];
}

export function priorityPercent(p: number): number {
  return Math.round(clampPriority(p) * 100);
}

export function priorityPercentLabel(p: number): string {
  return String(priorityPercent(p));
}

export function priorityFromPercent(pct: number): number {
  return clampPriority((Number.isNaN(pct) ? 50 : pct) / 100);
}

export function rankToPercentile(rank: number, n: number): number {
  if (n <= 1) return 100;
  const r = Math.min(n, Math.max(1, rank));
  return ((n - r) / (n - 1)) * 100;
}

export function percentileToRank(pct: number, n: number): number {
  if (n <= 1) return 1;
  const a = Math.min(100, Math.max(0, Number.isNaN(pct) ? 50 : pct)) / 100;
  return Math.min(n, Math.max(1, Math.round(n - a * (n - 1))));
}

/** One bucket of active topics by priority, highest first (from the Queue list queries). */
export interface PriorityHistogramBucket {
  hi: number;
  lo: number;
  count: number;
}

/** The priority that would put a topic at `rank` among n active topics. */
export function priorityForRank(
  rank: number,
  n: number,
  buckets: readonly PriorityHistogramBucket[],
): number {
  const last = buckets[buckets.length - 1];
  if (!last || n <= 0) return DEFAULT_PRIORITY;
  const r = Math.min(n, Math.max(1, Math.round(rank)));
  let before = 0;
  for (const bucket of buckets) {
    if (r <= before + bucket.count) {
      const c = (r - before) / (bucket.count + 1);
      return clampPriority(bucket.hi - c * (bucket.hi - bucket.lo));
    }
    before += bucket.count;
  }
  return clampPriority(last.lo + (last.hi - last.lo) / (last.count + 1));
}

/** n priorities for new child topics, evenly from base + spread/2 down to base - spread/2. */
export function spreadChildPriorities(n: number, base = DEFAULT_PRIORITY, spread = 0.08): number[] {
  if (!(n > 1)) return [clampPriority(base)];
  const top = clampPriority(base + spread / 2);
  const bottom = clampPriority(base - spread / 2);
  const out: number[] = [];
  for (let k = 0; k < n; k++) out.push(clampPriority(top - (k / (n - 1)) * (top - bottom)));
  return out;
}
