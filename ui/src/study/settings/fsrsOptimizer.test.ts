import { createEmptyCard, fsrs, type Grade, State } from "ts-fsrs";
import { dbExecute, dbSelect } from "../../storage/connection";
import { getSettings, setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { addCards, resetCollection } from "../testing/collection";
import {
  customWeightsActive,
  DEFAULT_FSRS_WEIGHTS,
  formatCustomWeights,
  loadOptimizerState,
  OPTIMIZER_ROWS_SQL,
  optimizerCountLine,
  optimizerNudge,
  parseCustomWeights,
  type ReviewLogRow,
  readLastOptimizedCount,
  readRecommendedRetention,
  recommendationLine,
  runFsrsOptimizer,
} from "./fsrsOptimizer";

useHarness();

const DAY = 86_400_000;
const START = Date.UTC(2025, 0, 1, 9);
const STATE_NAME: Record<number, string> = {
  [State.New]: "new",
  [State.Learning]: "learning",
  [State.Review]: "review",
  [State.Relearning]: "relearning",
};

/** A small deterministic random source. */
function mulberry32(seed: number): () => number {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * Cards studied for four months with the page's scheduler: each review comes
 * when it is due and is recalled with the scheduler's own retrievability.
 */
function studyHistory(cards: number): ReviewLogRow[] {
  const scheduler = fsrs({ enable_fuzz: false, enable_short_term: false });
  const random = mulberry32(7);
  const rows: ReviewLogRow[] = [];
  for (let c = 0; c < cards; c++) {
    const id = `card-${String(c).padStart(3, "0")}`;
    let now = START + (c % 30) * DAY;
    let card = createEmptyCard(new Date(now));
    let last: number | null = null;
    while (now < START + 120 * DAY) {
      const recalled = last === null || random() < scheduler.retrievability(card, new Date(now));
      const rating = (recalled ? 2 + Math.floor(random() * 3) : 1) as Grade;
      const { card: next } = scheduler.next(card, new Date(now), rating);
      rows.push({
        item_id: id,
        rating,
        elapsed_days: last === null ? 0 : Math.round((now - last) / DAY),
        review: now,
        state: STATE_NAME[card.state] ?? "new",
        duration: 2000 + Math.floor(random() * 8000),
      });
      last = now;
      card = next;
      now = next.due.getTime() + Math.floor(random() * 3) * DAY;
    }
  }
  return rows;
}

async function seedReviewLog(rows: ReviewLogRow[]): Promise<void> {
  const ids = [...new Set(rows.map((r) => r.item_id))];
  await addCards(...ids.map((id) => ({ id })));
  for (let at = 0; at < rows.length; at += 400) {
    const chunk = rows.slice(at, at + 400);
    const values = chunk.map(
      (_, i) =>
        `($${i * 7 + 1},$${i * 7 + 2},$${i * 7 + 3},$${i * 7 + 4},$${i * 7 + 5},$${i * 7 + 6},$${i * 7 + 7})`,
    );
    await dbExecute(
      `INSERT INTO review_log(id, item_id, rating, elapsed_days, review, state, duration) VALUES ${values.join(",")}`,
      chunk.flatMap((r, i) => [
        `log-${at + i}`,
        r.item_id,
        r.rating,
        r.elapsed_days,
        r.review,
        r.state,
        r.duration,
      ]),
    );
  }
}

const saveWeights = (w: number[]) => setSetting("fsrs_weights", JSON.stringify(w));

beforeEach(resetCollection);

describe("custom weights", () => {
  it("reads exactly 21 finite numbers from their leading numeric text", () => {
    const defaults = formatCustomWeights(DEFAULT_FSRS_WEIGHTS);
    const cases: Array<[string, ReturnType<typeof parseCustomWeights>]> = [
      [defaults, { ok: true, weights: DEFAULT_FSRS_WEIGHTS.map((w) => Number(w.toFixed(5))) }],
      [
        `${defaults.replace("0.21200", " 0.5days ")}`,
        {
          ok: true,
          weights: [0.5, ...DEFAULT_FSRS_WEIGHTS.slice(1).map((w) => Number(w.toFixed(5)))],
        },
      ],
      [defaults.replace("0.21200", "abc"), { ok: false, error: "Each value must be a number." }],
      [
        defaults.replace("0.21200", "Infinity"),
        { ok: false, error: "Each value must be a number." },
      ],
      [defaults.replace("0.21200", "NaN"), { ok: false, error: "Each value must be a number." }],
      [defaults.replace("0.21200", "1e999"), { ok: false, error: "Each value must be a number." }],
      [`${defaults},`, { ok: false, error: "Each value must be a number." }],
      ["", { ok: false, error: "Each value must be a number." }],
      [
        defaults.split(", ").slice(1).join(", "),
        { ok: false, error: "Need exactly 21 values (got 20)." },
      ],
      [`${defaults}, 1`, { ok: false, error: "Need exactly 21 values (got 22)." }],
    ];
    for (const [text, want] of cases) expect(parseCustomWeights(text)).toEqual(want);
  });

  it("counts as active only for a usable list", () => {
    expect(customWeightsActive(null)).toBe(false);
    expect(customWeightsActive([...DEFAULT_FSRS_WEIGHTS])).toBe(true);
    expect(customWeightsActive(DEFAULT_FSRS_WEIGHTS.slice(2))).toBe(false);
    expect(formatCustomWeights([1, 0.123456, 2.5])).toBe("1.00000, 0.12346, 2.50000");
  });
});

describe("optimizer texts", () => {
  it("counts, nudges and reads what was stored", () => {
    expect(optimizerCountLine(null)).toBe("Counting reviews…");
    expect(optimizerCountLine(99)).toBe("99 reviews — need 100+ to optimize");
    expect(optimizerCountLine(12345)).toBe("12,345 reviews available");

    expect(optimizerNudge(399, null)).toBeNull();
    expect(optimizerNudge(1400, null)).toBe(
      "You have 1,400 reviews but have never optimized — running it tunes the schedule to your memory.",
    );
    expect(optimizerNudge(1999, 1000)).toBeNull();
    expect(optimizerNudge(2500, 1000)).toBe(
      "1,500 new reviews since the last optimization — worth re-running.",
    );

    expect(readLastOptimizedCount("")).toBeNull();
    expect(readLastOptimizedCount("250")).toBe(250);
    expect(readLastOptimizedCount("lots")).toBe(0);
    for (const [text, want] of [
      ["", null],
      ["0.69", null],
      ["0.7", 0.7],
      ["0.95", 0.95],
      ["0.96", null],
      ["soon", null],
    ] as const) {
      expect(readRecommendedRetention(text)).toBe(want);
    }
  });

  it("marks the recommendation in use within half a percent", () => {
    expect(recommendationLine(0.84, 0.9)).toEqual({
      text: "Recommended retention: 84% — least review time per card remembered",
      inUse: false,
    });
    expect(recommendationLine(0.84, 0.844).inUse).toBe(true);
  });
});

describe("optimizer run against the host", () => {
  it("reads the review log from a covering index in its order, without sorting the log", async () => {
    const plan = await dbSelect<{ detail: string }>(`EXPLAIN QUERY PLAN ${OPTIMIZER_ROWS_SQL}`);
    const steps = plan.map((p) => p.detail).join("\n");
    expect(steps).toMatch(/COVERING INDEX idx_reviewlog_item_review/);
    expect(steps).not.toMatch(/TEMP B-TREE/);
  });

  it("reads the review log in card and time order, leaving rows without elapsed days out", async () => {
    await seedReviewLog([
      { item_id: "b", rating: 3, elapsed_days: 0, review: 5, state: "new", duration: null },
      { item_id: "a", rating: 3, elapsed_days: 2, review: 9, state: "review", duration: 1500 },
      { item_id: "a", rating: 1, elapsed_days: 0, review: 1, state: "new", duration: 700 },
    ]);
    await dbExecute(
      "INSERT INTO review_log(id, item_id, rating, review, state) VALUES('no-days', 'a', 3, 20, 'review')",
    );
    const rows = await dbSelect<ReviewLogRow>(OPTIMIZER_ROWS_SQL);
    expect(rows.map((r) => [r.item_id, r.review])).toEqual([
      ["a", 1],
      ["a", 9],
      ["b", 5],
    ]);
    expect(rows[2]).toEqual({
      item_id: "b",
      rating: 3,
      elapsed_days: 0,
      review: 5,
      state: "new",
      duration: null,
    });
  });

  it("stores weights the page's scheduler takes as they are, the log size and a recommendation", async () => {
    const history = studyHistory(150);
    await seedReviewLog(history);
    const run = await runFsrsOptimizer(true, saveWeights);
    if (!run.ok) throw new Error(run.report);
    expect(run.weights).toHaveLength(21);
    expect(run.report).toBe(
      `Optimized with ${history.length.toLocaleString("en-US")} reviews. 21 parameters updated.`,
    );
    expect(run.toast).toBe(
      `FSRS optimised ✓ (${history.length.toLocaleString("en-US")} reviews, 21 params)`,
    );
    // Inside the scheduler's bounds, so nothing is clipped when they apply.
    expect(fsrs({ w: run.weights, enable_short_term: true }).parameters.w).toEqual(run.weights);

    const stored = await getSettings([
      "fsrs_weights",
      "fsrs_last_optimized_count",
      "fsrs_recommended_retention",
    ]);
    expect(JSON.parse(stored.fsrs_weights ?? "")).toEqual(run.weights);
    expect(stored.fsrs_last_optimized_count).toBe(String(history.length));
    const recommended = Number(stored.fsrs_recommended_retention);
    expect(recommended).toBe(run.recommended);
    expect(recommended).toBeGreaterThanOrEqual(0.7);
    expect(recommended).toBeLessThanOrEqual(0.95);
    expect(Math.round(recommended * 100) / 100).toBe(recommended);

    expect(await loadOptimizerState()).toEqual({
      count: history.length,
      lastOptimized: history.length,
      recommended,
    });
  });

  it("a refused run changes nothing and says why", async () => {
    await seedReviewLog(studyHistory(150).slice(0, 99));
    await setSetting("fsrs_recommended_retention", "0.85");
    const run = await runFsrsOptimizer(true, saveWeights);
    const reason =
      "Not enough review data (99 reviews). You need at least 100 genuine reviews — keep studying and try again later.";
    expect(run).toEqual({
      ok: false,
      report: `Error: ${reason}`,
      toast: `Optimise failed: ${reason.slice(0, 60)}`,
    });
    const stored = await getSettings([
      "fsrs_weights",
      "fsrs_last_optimized_count",
      "fsrs_recommended_retention",
    ]);
    expect(stored).toEqual({ fsrs_recommended_retention: "0.85" });
  });
});
