// Fitting the FSRS-6 weights to the learner's own reviews and recommending a
// target retention: both computed by the host (`optimize_fsrs`,
// `compute_optimal_retention`), which reads the review log of the open
// collection itself. Also the texts of the optimizer block and the reading
// of custom weight lists.

import { default_w } from "ts-fsrs";
import { invoke } from "../../platform";
import { dbSelect, ensureCollectionOpen } from "../../storage/connection";
import { collectionDbName } from "../../storage/dbName";
import { getSettings, setSetting } from "../../storage/settings";

/** One review of the log as the optimizer reads it. */
export interface ReviewLogRow {
  item_id: string;
  rating: number;
  elapsed_days: number;
  review: number;
  state: string | null;
  duration: number | null;
}

export const MIN_OPTIMIZER_REVIEWS = 100;
export const LOWEST_RECOMMENDED_RETENTION = 0.7;
export const HIGHEST_RECOMMENDED_RETENTION = 0.95;
/** Never optimised with this many reviews: worth suggesting. */
export const FIRST_OPTIMIZE_NUDGE_REVIEWS = 400;
/** This many new reviews since the last optimisation: worth suggesting again. */
export const REOPTIMIZE_NUDGE_REVIEWS = 1000;

export const LAST_OPTIMIZED_COUNT_KEY = "fsrs_last_optimized_count";
export const RECOMMENDED_RETENTION_KEY = "fsrs_recommended_retention";

/** The scheduler's default weights (21 values). */
export const DEFAULT_FSRS_WEIGHTS: readonly number[] = Object.freeze([...default_w]);

/**
 * What the host reads to fit and to simulate: every review with its elapsed
 * days, per card in time order, straight from a covering index (unsorted).
 */
export const OPTIMIZER_ROWS_SQL =
  "SELECT item_id, rating, elapsed_days, review, state, duration FROM review_log WHERE elapsed_days IS NOT NULL ORDER BY item_id, review";

/** How many reviews a run fits: those the host reads. */
export async function countOptimizerRows(): Promise<number> {
  const rows = await dbSelect<{ n: number }>(
    "SELECT COUNT(*) AS n FROM review_log WHERE elapsed_days IS NOT NULL",
  );
  return Number(rows[0]?.n ?? 0);
}

export async function countReviewLog(): Promise<number> {
  const rows = await dbSelect<{ n: number }>("SELECT COUNT(*) AS n FROM review_log");
  return Number(rows[0]?.n ?? 0);
}

/**
 * The open collection as the host names it. The host reads its review log
 * on a connection of its own: a large log never travels to the page and
 * back, and the page's queries keep flowing meanwhile.
 */
async function collectionArgument(): Promise<{ db: string }> {
  await ensureCollectionOpen();
  return { db: `sqlite:${collectionDbName()}` };
}

/** The fitted weights (21 values); rejects with the host's message. */
export async function optimizeFsrs(enableShortTerm: boolean): Promise<number[]> {
  return invoke<number[]>("optimize_fsrs", { ...(await collectionArgument()), enableShortTerm });
}

/** The retention (0.70..0.95) with the least simulated review time per card remembered. */
export async function computeOptimalRetention(parameters: readonly number[]): Promise<number> {
  return invoke<number>("compute_optimal_retention", {
    ...(await collectionArgument()),
    parameters,
  });
}

const grouped = (n: number) => n.toLocaleString("en-US");

/** null while counting. */
export function optimizerCountLine(count: number | null): string {
  if (count === null) return "Counting reviews…";
  if (count < MIN_OPTIMIZER_REVIEWS) return `${grouped(count)} reviews — need 100+ to optimize`;
  return `${grouped(count)} reviews available`;
}

/** `lastOptimized` null means never optimised. */
export function optimizerNudge(count: number, lastOptimized: number | null): string | null {
  if (lastOptimized === null) {
    return count >= FIRST_OPTIMIZE_NUDGE_REVIEWS
      ? `You have ${grouped(count)} reviews but have never optimized — running it tunes the schedule to your memory.`
      : null;
  }
  const added = count - lastOptimized;
  return added >= REOPTIMIZE_NUDGE_REVIEWS
    ? `${grouped(added)} new reviews since the last optimization — worth re-running.`
    : null;
}

/** Empty text: never optimised (null); otherwise the integer, 0 when unreadable. */
export function readLastOptimizedCount(text: string): number | null {
  if (text === "") return null;
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? n : 0;
}

/** The stored recommendation, only when it lies within 0.70..0.95. */
export function readRecommendedRetention(text: string): number | null {
  if (text.trim() === "") return null;
  const r = Number(text);
  return Number.isFinite(r) &&
    r >= LOWEST_RECOMMENDED_RETENTION &&
    r <= HIGHEST_RECOMMENDED_RETENTION
    ? r
    : null;
}

export const roundRetention = (r: number) => Math.round(r * 100) / 100;

const percent = (r: number) => `${Math.round(r * 100)}%`;

export interface RecommendationLine {
  text: string;
  /** The current target is the recommendation (within 0.005). */
  inUse: boolean;
}

export function recommendationLine(recommended: number, target: number): RecommendationLine {
  return {
    text: `Recommended retention: ${percent(recommended)} — least review time per card remembered`,
    inUse: Math.abs(recommended - target) <= 0.005,
  };
}

export const targetRetentionSetText = (r: number) => `Target retention set to ${percent(r)}`;

export type ParsedWeights = { ok: true; weights: number[] } | { ok: false; error: string };

/**
 * A comma-separated list of exactly 21 numbers. Each part is read from its
 * leading numeric text; a part without one, or one that is not finite
 * ("Infinity", "NaN", 1e999), is refused.
 */
export function parseCustomWeights(text: string): ParsedWeights {
  const weights = text.split(",").map((part) => Number.parseFloat(part.trim()));
  if (!weights.every(Number.isFinite)) return { ok: false, error: "Each value must be a number." };
  if (weights.length !== DEFAULT_FSRS_WEIGHTS.length) {
    return { ok: false, error: `Need exactly 21 values (got ${weights.length}).` };
  }
  return { ok: true, weights };
}

export function formatCustomWeights(weights: readonly number[]): string {
  return weights.map((w) => w.toFixed(5)).join(", ");
}

/** Custom weights are in force when a valid 21-value list is stored. */
export function customWeightsActive(weights: readonly number[] | null): boolean {
  return (
    weights !== null &&
    weights.length === DEFAULT_FSRS_WEIGHTS.length &&
    weights.every(Number.isFinite)
  );
}

export interface OptimizerState {
  count: number;
  lastOptimized: number | null;
  recommended: number | null;
}

/** What the optimizer block shows when it opens. */
export async function loadOptimizerState(): Promise<OptimizerState> {
  const [count, stored] = await Promise.all([
    countReviewLog(),
    getSettings([LAST_OPTIMIZED_COUNT_KEY, RECOMMENDED_RETENTION_KEY]),
  ]);
  return {
    count,
    lastOptimized: readLastOptimizedCount(stored[LAST_OPTIMIZED_COUNT_KEY] ?? ""),
    recommended: readRecommendedRetention(stored[RECOMMENDED_RETENTION_KEY] ?? ""),
  };
}

export type OptimizerRun =
  | {
      ok: true;
      weights: number[];
      rows: number;
      report: string;
      toast: string;
      /** Rounded to two decimals; null when none could be made. */
      recommended: number | null;
      /** Shown when the recommendation failed. */
      recommendationNote: string | null;
      lastOptimized: number;
    }
  | { ok: false; report: string; toast: string };

/**
 * One run of the optimizer block: fit the weights, store them through
 * `saveWeights` (the settings model, so they apply at once), remember the
 * review-log size, then recommend a retention with the new weights. A failed
 * fit changes nothing; a failed recommendation keeps the new weights and
 * clears the old recommendation.
 */
export async function runFsrsOptimizer(
  enableShortTerm: boolean,
  saveWeights: (weights: number[]) => Promise<void>,
): Promise<OptimizerRun> {
  let rows: number;
  let weights: number[];
  try {
    [weights, rows] = await Promise.all([optimizeFsrs(enableShortTerm), countOptimizerRows()]);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return {
      ok: false,
      report: `Error: ${message}`,
      toast: `Optimise failed: ${message.slice(0, 60)}`,
    };
  }
  await saveWeights(weights);
  const lastOptimized = await countReviewLog().catch(() => rows);
  await setSetting(LAST_OPTIMIZED_COUNT_KEY, String(lastOptimized));
  console.info("FSRS optimised W:", weights.map((w) => w.toFixed(4)).join(", "));

  let recommended: number | null = null;
  try {
    recommended = roundRetention(await computeOptimalRetention(weights));
  } catch {
    recommended = null;
  }
  await setSetting(RECOMMENDED_RETENTION_KEY, recommended === null ? "" : String(recommended));
  const rowCount = grouped(rows);
  return {
    ok: true,
    weights,
    rows,
    report: `Optimized with ${rowCount} reviews. ${weights.length} parameters updated.`,
    toast: `FSRS optimised ✓ (${rowCount} reviews, ${weights.length} params)`,
    recommended,
    recommendationNote:
      recommended === null ? "Not enough history yet to recommend a target retention." : null,
    lastOptimized,
  };
}
