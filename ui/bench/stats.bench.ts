// Weak-area and statistics figures through the real host on the large
// collection at two review-log sizes with the same cards and topics
// (10,000 and 1,000,000 rows at full scale; 1,000 and 100,000 inside the test
// command): each statistic and each view's whole load, with the ratio of the
// large log to the small one. Windowed figures read ranges of the review
// index, so they grow with the window, not the log; the per-tag recall reads
// the whole log by nature and is printed as such. The Weak Areas view is also
// timed to its first rows (its groups show as they arrive). Prints figures;
// asserts nothing.

import { rmSync } from "node:fs";
import { it } from "vitest";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { closeCollection, openCollection } from "../src/storage/connection";
import { loadFirst, loadMasteryFigures, loadSecond } from "../src/study/stats/statsViewData";
import {
  calibrationGroups,
  cardStateCounts,
  collectionCounts,
  dueForecast,
  gradeCounts,
  hardestCards,
  listLeeches,
  memoryStrength,
  periodSummary,
  reviewCountsByDay,
  tagRecallStats,
  weeklyRetention,
} from "../src/study/stats/studyStats";
import {
  type CollectionScale,
  copyIntoDataHome,
  ensureLargeCollection,
  scaleName,
} from "./largeCollection";
import { medianMs } from "./timing";

const full = process.env.QV_BENCH_FULL !== "0";
const base = full ? { topics: 100_000, cards: 100_000 } : { topics: 2_000, cards: 2_000 };
const logs = full ? [10_000, 1_000_000] : [1_000, 100_000];
const RUNS = 5;

const FIGURES: Array<[string, () => Promise<unknown>, "window" | "whole log" | "cards"]> = [
  ["reviews per study day (365 days)", () => reviewCountsByDay(365), "window"],
  ["period summary (30 days)", () => periodSummary(30), "window"],
  ["weekly retention (30 days)", () => weeklyRetention(30), "window"],
  ["grade counts (30 days)", () => gradeCounts(30), "window"],
  ["calibration, three kinds (90 days)", () => calibrationGroups(), "window"],
  ["due forecast (30 days)", () => dueForecast(), "cards"],
  ["card states", () => cardStateCounts(), "cards"],
  ["collection counts", () => collectionCounts(), "cards"],
  ["hardest cards", () => hardestCards(), "cards"],
  ["memory strength", () => memoryStrength(), "cards"],
  ["repeated misses", () => listLeeches(8), "cards"],
  ["per-tag recall", () => tagRecallStats(), "whole log"],
  ["Stats view, first group (30 days)", () => loadFirst(30, Date.now()), "window"],
  ["Stats view, first group (1 year)", () => loadFirst(365, Date.now()), "window"],
  ["Stats view, second group", () => loadSecond(), "cards"],
  ["Weak Areas view, first rows shown", () => masteryFirstRows(), "window"],
  ["Weak Areas view", () => loadMasteryFigures(), "whole log"],
];

const SELF_TIMED = new Set(["Weak Areas view, first rows shown"]);

async function medianOf(runs: number, run: () => Promise<number>): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) samples.push(await run());
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)] as number;
}

/**
 * The Weak Areas load until its first rows can show (the repeated misses or
 * the calibration groups, whichever comes first); the rest of the load is
 * awaited untimed, so it does not run into the next figure.
 */
async function masteryFirstRows(): Promise<number> {
  const start = performance.now();
  let first = 0;
  await loadMasteryFigures((part) => {
    if (first === 0 && (part.leeches || part.groups)) first = performance.now() - start;
  });
  return first;
}

async function measure(scale: CollectionScale): Promise<number[]> {
  const file = await ensureLargeCollection(scale);
  const { dataHome } = copyIntoDataHome(file);
  const harness = startHarness({ dataHome });
  setTransport(harness.transport);
  try {
    await openCollection();
    const out: number[] = [];
    for (const [name, run] of FIGURES) {
      // A body that times itself resolves to its own figure.
      out.push(
        SELF_TIMED.has(name)
          ? await medianOf(RUNS, run as () => Promise<number>)
          : await medianMs(RUNS, run),
      );
    }
    return out;
  } finally {
    await closeCollection();
    setTransport(null);
    await harness.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
}

it("weak-area and statistics figures", async () => {
  const [small, large] = logs.map((reviews) => ({ ...base, reviews })) as [
    CollectionScale,
    CollectionScale,
  ];
  const a = await measure(small);
  const b = await measure(large);
  const lines = [
    `[bench] statistics on ${scaleName(small)} against ${scaleName(large)} (median of ${RUNS}; goal under 300 ms at the large log, ratio at most 10)`,
  ];
  FIGURES.forEach(([name, , kind], i) => {
    const x = a[i] as number;
    const y = b[i] as number;
    lines.push(
      `  ${name} [${kind}]: ${x.toFixed(1)} ms → ${y.toFixed(1)} ms (ratio ${(y / Math.max(0.1, x)).toFixed(1)})`,
    );
  });
  lines.push(
    "  (whole-log figures grow with the log: the per-tag recall counts reviews from the item index but must sort the Again and Hard rows by card, since no index holds the rating and the schema gains none; the Weak Areas view shows its other groups before it)",
  );
  console.log(lines.join("\n"));
});
