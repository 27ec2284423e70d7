// "Optimize" in the real window on a large review log, from the click to the
// fitted weights being saved, against the reference optimizer
// (@open-spaced-repetition/binding computeParameters, its fit alone, on the
// same reviews prepared beforehand). Both weight sets are judged by the
// reference's own evaluation on held-out cards, and the host's peak memory
// during the run is set against the size of the review log as a request of
// rows would carry it (the page sends only the collection's name: the host
// reads the log itself). The run is timed again with four cores kept busy
// by `stress-ng --cpu 4`, when it is installed (three times at full scale,
// each with the machine's load as it started, as that figure varies most);
// that ratio is still against the reference fit on the quiet machine, which
// is also timed with the same load, for comparison. The reference's processor time shows how many cores
// it used. Prints figures only; it never fails.
//
// Scale: about 1,000,000 review-log rows with QV_BENCH_FULL=1 (scripts/bench.sh),
// else about 20,000. Collections come from ui/bench/largeCollection.ts and are
// cached under build/bench-data.

import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionOfScale } from "../lib/benchData.js";
import { collectionFile, sqlite, startInFrame } from "../lib/frame.js";
import { programPid, statusKb } from "../lib/process.js";

const root = resolve(import.meta.dirname, "../..");
const full = process.env.QV_BENCH_FULL === "1";
// One card in eight is held out for judging; the rest, about the target
// number of rows, is what both optimizers fit.
const scale = full ? [1000, 100_000, 1_143_000] : [200, 2000, 22_860];
const HELD_OUT = "substr(item_id, -1) IN ('e', 'f')";
const ROWS = "SELECT item_id, rating, elapsed_days, review, state, duration FROM review_log WHERE elapsed_days IS NOT NULL";

const mb = (bytes) => (bytes / 1e6).toFixed(1);

/** Rows of the review log as the page reads them, through the sqlite3 tool. */
function selectRows(file, where) {
  const text = execFileSync("sqlite3", ["-batch", "-json", file, `${ROWS} AND ${where} ORDER BY item_id, review;`], {
    encoding: "utf8",
    maxBuffer: 1 << 30,
  });
  return text.trim() === "" ? [] : JSON.parse(text);
}

/**
 * Training items as the host builds them: per card in time order, the rating
 * limited to 1..4 and the whole days since the previous review; every later
 * review on a new day closes one item made of the reviews up to it.
 */
function trainingItems(rows, binding) {
  const items = [];
  for (let start = 0; start < rows.length; ) {
    let end = start;
    while (end < rows.length && rows[end].item_id === rows[start].item_id) end++;
    const reviews = [];
    for (let i = start; i < end; i++) {
      const rating = Math.min(4, Math.max(1, rows[i].rating));
      const days = i === start ? 0 : Math.max(0, Math.round(rows[i].elapsed_days));
      reviews.push(new binding.FSRSBindingReview(rating, days));
      if (i > start && days > 0) items.push(new binding.FSRSBindingItem(reviews.slice()));
    }
    start = end;
  }
  return items;
}

/**
 * Readies an optimizer run in the window. With the optimizer block in the
 * Settings area, the run is a click on its button. Without it, the page's
 * own steps up to the weights being stored are taken in the window: the
 * review log selected through the bridge, turned into the array form, sent
 * to optimize_fsrs as the page's transport sends it, and the weights written
 * as the settings model does.
 */
async function startOptimize(b) {
  await (await b.$('nav button[title="Settings"]')).click();
  const tile = await b.$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Algorithm (FSRS-6)"]');
  if (await tile.waitForClickable({ timeout: 5000 }).then(() => true, () => false)) {
    await tile.click();
    const button = await b.$("button=Optimize parameters");
    await button.waitForClickable({ timeout: 120000 });
    // The button is looked up again for each run: a run redraws it.
    const again = async () => {
      const b2 = await b.$("button=Optimize parameters");
      await b2.waitForClickable({ timeout: 1_800_000 });
      return b2;
    };
    return {
      how: "from a click on Optimize parameters",
      go: () => button.click(),
      // Until the button is back: the recommendation is made after the weights are saved.
      done: again,
      goAgain: async () => (await again()).click(),
    };
  }
  return {
    how: "no optimizer block in Settings yet: the page's steps run in the window, from the select",
    go: () =>
      b.executeAsync((query, done) => {
        let next = 1;
        const call = (cmd, args) =>
          new Promise((res, rej) => {
            const id = 1e9 + next++;
            const onMessage = (event) => {
              const d = event.data;
              if (event.source !== window || !d || d.__qv !== "reply" || d.id !== id) return;
              window.removeEventListener("message", onMessage);
              if (typeof d.err === "string") rej(new Error(d.err));
              else res(d.ok === undefined ? null : JSON.parse(d.ok));
            };
            window.addEventListener("message", onMessage);
            // As the page's transport sends it: the arguments as JSON text.
            window.postMessage({ __qv: "call", id, cmd, argsJson: JSON.stringify(args) }, window.location.origin);
          });
        const db = "sqlite:collection.db";
        const steps = [];
        let at = performance.now();
        const step = (name) => {
          const now = performance.now();
          steps.push(`${name} ${Math.round(now - at)} ms`);
          at = now;
        };
        call("sql_select", { db, query, values: [] })
          .then((rows) => {
            step("select");
            const reviews = rows.map((r) => [r.item_id, r.rating, r.elapsed_days, r.review, r.state, r.duration]);
            step("array form");
            return call("optimize_fsrs", { reviews, enableShortTerm: true });
          })
          .then((weights) => {
            step("optimize_fsrs");
            return call("sql_execute", {
              db,
              query:
                "INSERT INTO settings(key, value, modified) VALUES($1, $2, $3) ON CONFLICT(key) DO UPDATE SET value = excluded.value, modified = excluded.modified",
              values: ["fsrs_weights", JSON.stringify(weights), Date.now()],
            });
          })
          .then(
            () => {
              step("weights saved");
              done({ steps: steps.join(", ") });
            },
            (e) => done({ error: String(e) }),
          );
      }, `${ROWS} ORDER BY item_id, review`).then((outcome) => {
        if (outcome.error) throw new Error(outcome.error);
        console.log(`in the page: ${outcome.steps}`);
      }),
  };
}

/** Seconds of processor time the process has used. */
function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

/** Waits (up to five minutes) until the process uses less than a tenth of a core over a second. */
async function untilIdle(pid) {
  const started = performance.now();
  for (let used = cpuSeconds(pid); performance.now() - started < 300_000; ) {
    await new Promise((r) => setTimeout(r, 1000));
    const now = cpuSeconds(pid);
    if (now - used < 0.1) return;
    used = now;
  }
}

/** The machine's load: the one-minute average and the threads runnable right now. */
function machineLoad() {
  const [one, , , running] = readFileSync("/proc/loadavg", "utf8").split(" ");
  return `load ${one}, ${running.split("/")[0]} runnable`;
}

/**
 * The same run again, `times` times, while `stress-ng --cpu 4` keeps four
 * cores busy: each run's time from the click to the weights saved (null
 * when they were not saved) and the load it started under, or null without
 * stress-ng. Several runs, because a busy machine's figure varies most.
 */
async function timedWhileBusy(run, db, times) {
  try {
    execFileSync("stress-ng", ["--version"], { stdio: "ignore" });
  } catch {
    console.log("stress-ng is not installed: no run on a busy machine");
    return null;
  }
  const stress = spawn("stress-ng", ["--cpu", "4", "--timeout", "1800s", "--quiet"], { stdio: "ignore" });
  try {
    // Let the workers start before the clock does.
    await new Promise((r) => setTimeout(r, 1000));
    const runs = [];
    for (let i = 0; i < times; i++) {
      await run.done?.();
      sqlite(db, "DELETE FROM settings WHERE key = 'fsrs_weights';");
      const load = machineLoad();
      const started = performance.now();
      await run.goAgain();
      const saved = await waitFor(() => sqlite(db, "SELECT value FROM settings WHERE key = 'fsrs_weights';"), 1_800_000);
      runs.push({ ms: saved ? performance.now() - started : null, load });
    }
    return runs;
  } finally {
    stress.kill("SIGTERM");
  }
}

/** The reference fit's time while `stress-ng --cpu 4` keeps four cores busy. */
async function referenceWhileBusy(binding, items) {
  const stress = spawn("stress-ng", ["--cpu", "4", "--timeout", "1800s", "--quiet"], { stdio: "ignore" });
  try {
    await new Promise((r) => setTimeout(r, 1000));
    const started = performance.now();
    await binding.computeParameters(items, { enableShortTerm: true });
    return performance.now() - started;
  } finally {
    stress.kill("SIGTERM");
  }
}

async function bench() {
  const binding = createRequire(join(root, "host/bench/reference/package.json"))("@open-spaced-repetition/binding");
  const source = collectionOfScale(scale);
  const dataHome = mkdtempSync(join(tmpdir(), "qv-e2e-bench-"));
  let app;
  try {
    mkdirSync(join(dataHome, "com.quorvale.app"), { recursive: true, mode: 0o700 });
    const db = collectionFile(dataHome);
    copyFileSync(source, db);
    const heldOut = selectRows(db, HELD_OUT);
    sqlite(db, `DELETE FROM review_log WHERE ${HELD_OUT}; PRAGMA wal_checkpoint(TRUNCATE);`);
    const train = selectRows(db, "1");
    const payload = JSON.stringify({
      reviews: train.map((r) => [r.item_id, r.rating, r.elapsed_days, r.review, r.state, r.duration]),
      enableShortTerm: true,
    }).length;
    console.log(
      `optimize bench: ${train.length.toLocaleString("en-US")} review rows to fit ` +
        `(${heldOut.length.toLocaleString("en-US")} held out), request ${mb(payload)} MB`,
    );

    app = await startInFrame(dataHome);
    const b = app.browser;
    const pid = programPid(dataHome);
    const run = await startOptimize(b);
    // The launch backup compresses the collection on every core at first:
    // the run is timed once the program is idle, as a learner meets it.
    if (pid) await untilIdle(pid);
    // From here on the peak counts only what the run adds.
    if (pid) writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const before = pid ? statusKb(pid, "VmRSS") : 0;
    const quietLoad = machineLoad();
    const started = performance.now();
    await run.go();
    const saved = await waitFor(() => sqlite(db, "SELECT value FROM settings WHERE key = 'fsrs_weights';"), 1_800_000);
    const oursMs = performance.now() - started;
    const peak = pid ? statusKb(pid, "VmHWM") : 0;
    if (!saved) {
      console.log("optimize bench: the weights were not saved");
      return;
    }
    console.log(`measured: ${run.how}`);
    const ours = JSON.parse(saved);
    let wholeMs = null;
    if (run.done) {
      await run.done();
      wholeMs = performance.now() - started;
    }
    const busyRuns = run.goAgain ? await timedWhileBusy(run, db, full ? 3 : 1) : null;
    const busyMs = busyRuns?.find((r) => r.ms !== null)?.ms ?? null;
    await app.stop();
    app = undefined;

    const trainItems = trainingItems(train, binding);
    const testItems = trainingItems(heldOut, binding);
    // The reference runs alone on the machine; its processor time tells
    // how many cores it kept busy.
    const fitStarted = performance.now();
    const cpuBefore = process.cpuUsage();
    const reference = await binding.computeParameters(trainItems, { enableShortTerm: true });
    const refMs = performance.now() - fitStarted;
    const refCpu = process.cpuUsage(cpuBefore);
    const refCpuMs = (refCpu.user + refCpu.system) / 1000;
    // For comparison only: the reference with the same four cores kept busy.
    const refBusyMs = busyMs !== null ? await referenceWhileBusy(binding, trainItems) : null;
    // The reference's evaluation refuses sets it finds too small; then there is no verdict.
    const judge = (w) => {
      try {
        return new binding.FSRSBinding(w).evaluate(testItems).logLoss;
      } catch (e) {
        return `n/a (${e instanceof Error ? e.message : String(e)})`;
      }
    };
    const oursLoss = judge(ours);
    const refLoss = judge(reference);
    const ratio = typeof oursLoss === "number" && typeof refLoss === "number" ? (oursLoss / refLoss).toFixed(4) : "n/a";
    const loss = (l) => (typeof l === "number" ? l.toFixed(5) : l);

    console.log(`ours, to the weights saved: ${oursMs.toFixed(0)} ms (${quietLoad}); reference fit alone: ${refMs.toFixed(0)} ms; ` +
      `ours/reference ${(oursMs / refMs).toFixed(3)} (goal <= 0.333)`);
    console.log(
      `held-out log loss (${testItems.length.toLocaleString("en-US")} items): ours ${loss(oursLoss)}, ` +
        `reference ${loss(refLoss)}, ratio ${ratio} (goal <= 1.005)`,
    );
    if (wholeMs !== null) console.log(`ours, to the recommended retention shown as well: ${wholeMs.toFixed(0)} ms`);
    console.log(`reference fit: ${(refCpuMs / 1000).toFixed(1)} s of processor time in ${(refMs / 1000).toFixed(1)} s ` +
      `(${(refCpuMs / refMs).toFixed(2)} cores on average), with nothing else of ours running`);
    if (busyRuns !== null)
      console.log(`with 4 cores busy (stress-ng --cpu 4, beside ours only): ` +
        busyRuns
          .map((r) => (r.ms === null ? `not saved (${r.load})` : `ours ${r.ms.toFixed(0)} ms = ${(r.ms / refMs).toFixed(3)} of the reference (${r.load})`))
          .join("; ") +
        ` (goal <= 0.333)` +
        (refBusyMs !== null ? `; the reference fit with the same load ${refBusyMs.toFixed(0)} ms (not used in the ratio)` : ""));
    // The program holds its page, media and caches before the click; what a
    // run costs is what it adds, set against the rows that a request would carry.
    console.log(`host memory: ${(before / 1024).toFixed(0)} MB before the click, peak ${(peak / 1024).toFixed(0)} MB ` +
      `during the run (${((peak * 1024) / payload).toFixed(2)}x the ${mb(payload)} MB of rows a request would carry); ` +
      `the run added ${((peak - before) / 1024).toFixed(0)} MB = ${(((peak - before) * 1024) / payload).toFixed(2)}x ` +
      `(goal <= 3x)`);
  } finally {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
}

it("optimize bench (figures only)", { timeout: 3_600_000 }, async () => {
  try {
    await bench();
  } catch (e) {
    console.log(`optimize bench could not run: ${e instanceof Error ? e.message : String(e)}`);
  }
});
