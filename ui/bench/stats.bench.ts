// Weak-area and statistics figures through the real host on the large
// collection at two review-log sizes with the same cards and topics
// (10,000 and 1,000,000 rows at full scale; 1,000 and 100,000 inside the test
// command): each statistic and each view's whole load, with the ratio of the
// large log to the small one and, at the large log, the sqlite3 CLI running
// the very statements the page sent for the figure. Windowed figures read
// ranges of the review index, so they grow with the window, not the log; the
// per-tag recall reads the whole log by nature when counted anew (the Weak
// Areas view's first opening with nothing stored), and later only the log
// rows added since (a new grade is written before each such run, untimed).
// The calibration groups are kept between loads the same way, and the Weak
// Areas view's first opening after a program start reads the sums stored in
// the file. Prints figures; asserts nothing.

import { rmSync } from "node:fs";
import { it } from "vitest";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { closeCollection, dbExecute, openCollection } from "../src/storage/connection";
import {
  forgetKeptCalibration,
  keptCalibrationGroups,
  STORED_CALIBRATION_KEY,
  storeKeptCalibration,
} from "../src/study/stats/keptCalibration";
import {
  forgetKeptTagRecall,
  keptTagRecallStats,
  loadNudgeWeakTags,
  storeKeptTagRecall,
} from "../src/study/stats/keptTagRecall";
import { loadFirst, loadMasteryFigures, loadSecond } from "../src/study/stats/statsViewData";
import { STORED_TAG_RECALL_KEY } from "../src/study/stats/storedTagRecall";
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
import { cliMs, StatementRecorder } from "./cliAnchor";
import {
  type CollectionScale,
  copyIntoDataHome,
  ensureLargeCollection,
  scaleName,
} from "./largeCollection";
import { timed } from "./timing";

const full = process.env.QV_BENCH_FULL !== "0";
const base = full ? { topics: 100_000, cards: 100_000 } : { topics: 2_000, cards: 2_000 };
const logs = full ? [10_000, 1_000_000] : [1_000, 100_000];
const RUNS = 5;

type Kind = "window" | "whole log" | "cards" | "kept";

/** One review more at the log's end, as a grade writes it (before the kept figures, untimed). */
let graded = 0;
async function newGrade(): Promise<void> {
  graded += 1;
  await dbExecute(
    "INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall) SELECT $1, id, 3, 'review', $2, 0.9 FROM items WHERE state = 'review' LIMIT 1",
    [`bench-grade-${graded}`, Date.now()],
  );
}

const FIGURES: Array<[string, () => Promise<unknown>, Kind, (() => Promise<void>)?]> = [
  ["reviews per study day (365 days)", () => reviewCountsByDay(365), "window"],
  ["period summary (30 days)", () => periodSummary(30), "window"],
  ["period summary (1 year)", () => periodSummary(365), "window"],
  ["weekly retention (30 days)", () => weeklyRetention(30), "window"],
  ["grade counts (30 days)", () => gradeCounts(30), "window"],
  ["calibration, three kinds (90 days), counted anew", () => calibrationGroups(), "window"],
  [
    "calibration, three kinds (90 days), kept, after a new grade",
    () => keptCalibrationGroups(),
    "kept",
    newGrade,
  ],
  ["due forecast (30 days)", () => dueForecast(), "cards"],
  ["card states", () => cardStateCounts(), "cards"],
  ["collection counts", () => collectionCounts(), "cards"],
  ["hardest cards", () => hardestCards(), "cards"],
  ["memory strength", () => memoryStrength(), "cards"],
  ["repeated misses", () => listLeeches(8), "cards"],
  ["per-tag recall, counted anew", () => tagRecallStats(), "whole log"],
  ["per-tag recall, kept, after a new grade", () => keptTagRecallStats(), "kept", newGrade],
  ["Study's weak-tag nudge, after a new grade", () => loadNudgeWeakTags(), "kept", newGrade],
  ["Stats view, first group (30 days)", () => loadFirst(30, Date.now()), "window"],
  ["Stats view, first group (1 year)", () => loadFirst(365, Date.now()), "window"],
  ["Stats view, second group", () => loadSecond(), "cards"],
  [
    "Weak Areas view, first rows shown",
    async () => (await masteryTimes()).first,
    "window",
    newGrade,
  ],
  ["Weak Areas view, after a new grade", () => loadMasteryFigures(), "kept", newGrade],
];

const SELF_TIMED = new Set(["Weak Areas view, first rows shown"]);

/**
 * The figures kept in TEMP tables of the program's connection: a separate
 * CLI process has none, so it cannot run their statements alone.
 */
const NO_CLI = new Set([
  "calibration, three kinds (90 days), kept, after a new grade",
  "Weak Areas view, first rows shown",
  "Weak Areas view, after a new grade",
]);

/** The median of `runs` runs; each run is prepared untimed, and a self-timed body resolves to its own figure. */
async function medianOf(
  runs: number,
  run: () => Promise<unknown>,
  selfTimed: boolean,
  prepare?: () => Promise<void>,
): Promise<number> {
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    await prepare?.();
    const [ms, value] = await timed(run);
    samples.push(selfTimed ? (value as number) : ms);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)] as number;
}

/** The median of each figure over the samples. */
function medians<K extends string>(samples: Array<Record<K, number>>): Record<K, number> {
  const keys = Object.keys(samples[0] ?? {}) as K[];
  return Object.fromEntries(
    keys.map((k) => {
      const xs = samples.map((x) => x[k]).sort((a, b) => a - b);
      return [k, xs[Math.floor(xs.length / 2)] as number];
    }),
  ) as Record<K, number>;
}

interface MasteryTimes {
  /** Until its first rows can show (the repeated misses or the calibration groups). */
  first: number;
  /** Until the calibration groups can show. */
  groups: number;
  /** The whole load, per-tag recall included. */
  whole: number;
}

/** The Weak Areas load, timed to its first rows, its calibration groups and its end. */
async function masteryTimes(): Promise<MasteryTimes> {
  const start = performance.now();
  let first = 0;
  let groups = 0;
  await loadMasteryFigures((part) => {
    const at = performance.now() - start;
    if (first === 0 && (part.leeches || part.groups)) first = at;
    if (groups === 0 && part.groups) groups = at;
  });
  return { first, groups, whole: performance.now() - start };
}

/**
 * As a file opened for the first time finds it: nothing kept in memory and
 * nothing stored in the file, on a new connection.
 */
async function nothingKept(): Promise<void> {
  forgetKeptTagRecall();
  await forgetKeptCalibration();
  await dbExecute("DELETE FROM schema_meta WHERE key IN ($1, $2)", [
    STORED_CALIBRATION_KEY,
    STORED_TAG_RECALL_KEY,
  ]);
  await closeCollection();
  await openCollection();
}

/**
 * The Stats view's first group asked for just after the Weak Areas view
 * started counting everything anew (as when Stats is opened right after
 * Weak Areas on a new file): how long Stats waits behind that count.
 */
async function statsBehindWeakAreas(): Promise<{ stats: number; weak: number }> {
  const start = performance.now();
  const weak = loadMasteryFigures().then(() => performance.now() - start);
  // The view's first requests go out before Stats is opened.
  await new Promise((resolve) => setTimeout(resolve, 30));
  const [stats] = await timed(() => loadFirst(30, Date.now()));
  return { stats, weak: await weak };
}

interface Measured {
  /** The Weak Areas view's first opening with nothing stored: counted from the log. */
  firstOpening: number;
  /** Its first opening after a program start, from the sums stored in the file. */
  afterRestart: MasteryTimes;
  /** The Stats view's first group opened while Weak Areas counts anew, and that Weak Areas load. */
  behind: { stats: number; weak: number };
  /** Writing the kept calibration sums into the file (in the background, a little after a load). */
  storing: number;
  figures: number[];
  /** The sqlite3 CLI running each figure's statements (large log only). */
  cli: number[];
}

/**
 * What a program start after some grading finds: the kept figures stored in
 * the file (as they are a little after a load), a new grade, a new connection
 * and nothing held in memory.
 */
async function restart(): Promise<void> {
  await storeKeptTagRecall();
  await storeKeptCalibration();
  await newGrade();
  forgetKeptTagRecall();
  await forgetKeptCalibration();
  await closeCollection();
  await openCollection();
}

async function measure(scale: CollectionScale, anchor: boolean): Promise<Measured> {
  const file = await ensureLargeCollection(scale);
  const { dataHome, collection } = copyIntoDataHome(file);
  const harness = startHarness({ dataHome });
  const recorder = new StatementRecorder();
  setTransport(recorder.wrap(harness.transport));
  try {
    await openCollection();
    const [firstOpening] = await timed(() => loadMasteryFigures());
    const figures: number[] = [];
    const cli: number[] = [];
    for (const [name, run, , prepare] of FIGURES) {
      figures.push(await medianOf(RUNS, run, SELF_TIMED.has(name), prepare));
      if (!anchor) continue;
      if (NO_CLI.has(name)) {
        cli.push(Number.NaN);
        continue;
      }
      await prepare?.();
      // A pending store of the kept figures would land among the statements
      // recorded; stored now, it finds nothing left to write when it fires.
      await storeKeptTagRecall();
      await storeKeptCalibration();
      cli.push(cliMs(collection, await recorder.record(run)));
    }
    const restarts: MasteryTimes[] = [];
    for (let i = 0; i < RUNS; i++) {
      await restart();
      restarts.push(await masteryTimes());
    }
    const afterRestart = medians(restarts);
    const behindRuns: Array<{ stats: number; weak: number }> = [];
    for (let i = 0; i < 3; i++) {
      await nothingKept();
      behindRuns.push(await statsBehindWeakAreas());
    }
    const behind = medians(behindRuns);
    // Each load a day on from the last, so the sums moved far enough to be stored.
    let daysOn = 0;
    const storing = await medianOf(
      RUNS,
      () => storeKeptCalibration(),
      false,
      async () => {
        await newGrade();
        daysOn += 1;
        await keptCalibrationGroups(Date.now() + daysOn * 86_400_000);
      },
    );
    return { firstOpening, afterRestart, behind, storing, figures, cli };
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
  const a = await measure(small, false);
  const b = await measure(large, true);
  const ms = (x: number) => `${x.toFixed(1)} ms`;
  const lines = [
    `[bench] statistics on ${scaleName(small)} against ${scaleName(large)} (median of ${RUNS}; goal under 300 ms at the large log; sqlite3 CLI: the same statements on the same file)`,
    `  Weak Areas view, first opening, nothing stored [whole log]: ${ms(a.firstOpening)} → ${ms(b.firstOpening)}`,
    `  Weak Areas view, first opening after a program start, after a new grade [kept]: first rows shown ${ms(a.afterRestart.first)} → ${ms(b.afterRestart.first)}; calibration groups shown ${ms(a.afterRestart.groups)} → ${ms(b.afterRestart.groups)}; whole load ${ms(a.afterRestart.whole)} → ${ms(b.afterRestart.whole)}`,
    `  Stats view, first group (30 days), opened while Weak Areas counts anew with nothing stored (median of 3): ${ms(a.behind.stats)} → ${ms(b.behind.stats)} (that Weak Areas load ${ms(a.behind.weak)} → ${ms(b.behind.weak)})`,
    `  storing the calibration sums in the file (background, after a load) [kept]: ${ms(a.storing)} → ${ms(b.storing)}`,
  ];
  FIGURES.forEach(([name, , kind], i) => {
    const x = a.figures[i] as number;
    const y = b.figures[i] as number;
    lines.push(
      `  ${name} [${kind}]: ${ms(x)} → ${ms(y)} (ratio ${(y / Math.max(0.1, x)).toFixed(1)})${Number.isNaN(b.cli[i]) ? "" : `; sqlite3 CLI ${ms(b.cli[i] as number)}`}`,
    );
  });
  console.log(lines.join("\n"));
});
