// Cold start: from asking WebKitWebDriver for a session (which launches the
// program) to the first painted title bar, on a fresh copy of the large
// benchmark collection each time; median of 5. The reference is WebKitGTK's
// MiniBrowser showing a static page with a bar, launched by the same driver
// the same way. Goal: at most 1.1x the reference. Prints figures only; it
// never fails.

import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { it } from "node:test";
import { remote } from "webdriverio";
import { appBinary, freePort, waitForDriver } from "../lib/app.js";
import { collectionOfScale } from "../lib/benchData.js";
import { collectionFile } from "../lib/frame.js";

const RUNS = 5;
const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const scale = process.env.QV_BENCH_FULL === "1" ? [100_000, 100_000, 1_000_000] : [10_000, 10_000, 100_000];
/** Copies a collection file with its write-ahead log, when it has one. */
function copyWithLog(from, to) {
  copyFileSync(from, to);
  if (existsSync(`${from}-wal`)) copyFileSync(`${from}-wal`, `${to}-wal`);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** "min–max" of the figures, rounded as given. */
const spread = (xs, digits) => `${Math.min(...xs).toFixed(digits)}–${Math.max(...xs).toFixed(digits)}`;

/** Milliseconds from the session request until `selector` is on screen. */
async function coldStart({ binary, args, env, selector, navigate = null }) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "ignore"] });
  let browser;
  try {
    await waitForDriver(port, driver);
    const t0 = performance.now();
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      logLevel: "error",
      connectionRetryCount: 0,
      capabilities: { "webkitgtk:browserOptions": { binary, args }, "wdio:enforceWebDriverClassic": true },
    });
    // A browser under automation opens its page when told to.
    if (navigate) await browser.url(navigate);
    for (;;) {
      const painted = await browser
        .executeAsync((sel, done) => {
          if (!document.querySelector(sel)) return done(false);
          requestAnimationFrame(() => done(true));
        }, selector)
        .catch(() => false);
      if (painted) return performance.now() - t0;
      if (performance.now() - t0 > 60_000) return Number.NaN;
      await new Promise((r) => setTimeout(r, 5));
    }
  } finally {
    await browser?.deleteSession().catch(() => undefined);
    driver.kill();
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
  }
}

it("cold start to the first painted title bar", async () => {
  const collection = collectionOfScale(scale);
  const page = mkdtempSync(join(tmpdir(), "qv-bench-static-"));
  writeFileSync(
    join(page, "index.html"),
    '<!doctype html><meta charset="utf-8"><title>Static</title><nav class="top-nav" style="height:40px;background:#333"></nav>',
  );
  const ours = [];
  const reference = [];
  // One untimed start first: the timed ones start on copies of the file it
  // left, as every start after a collection's first does.
  let prepared = null;
  for (let i = -1; i < RUNS; i++) {
    const dataHome = mkdtempSync(join(tmpdir(), "qv-bench-cold-"));
    const runtimeDir = mkdtempSync(join(tmpdir(), "qv-bench-run-"));
    chmodSync(runtimeDir, 0o700);
    mkdirSync(dirname(collectionFile(dataHome)), { recursive: true, mode: 0o700 });
    copyWithLog(prepared ?? collection, collectionFile(dataHome));
    // The copy's writeback (a gigabyte at full scale) finishes before the
    // clock starts, so it weighs on neither start.
    execFileSync("sync");
    const env = { ...process.env, GSETTINGS_BACKEND: "memory", XDG_DATA_HOME: dataHome, XDG_RUNTIME_DIR: runtimeDir };
    try {
      if (prepared === null) {
        await coldStart({ binary: appBinary(), args: ["--automation"], env, selector: "nav.top-nav" });
        prepared = join(page, "prepared.db");
        copyWithLog(collectionFile(dataHome), prepared);
        continue;
      }
      ours.push(await coldStart({ binary: appBinary(), args: ["--automation"], env, selector: "nav.top-nav" }));
      reference.push(
        await coldStart({
          binary: MINIBROWSER,
          args: ["--automation"],
          navigate: `file://${join(page, "index.html")}`,
          env,
          selector: "nav.top-nav",
        }),
      );
    } finally {
      rmSync(dataHome, { recursive: true, force: true });
      rmSync(runtimeDir, { recursive: true, force: true });
    }
  }
  rmSync(page, { recursive: true, force: true });
  const a = median(ours);
  const r = median(reference);
  // Each start of ours is followed at once by a reference start, so the ratio of each
  // pair shows how steady the figure is on a machine whose load moves.
  const pairs = ours.map((x, i) => x / reference[i]);
  console.log(
    `cold start to the first painted title bar (${scale[0]} topics, ${scale[1]} cards): median ${a.toFixed(0)} ms of ${RUNS} (${spread(ours, 0)} ms); MiniBrowser static page ${r.toFixed(0)} ms (${spread(reference, 0)} ms); ratio ${(a / r).toFixed(2)}, pair by pair ${spread(pairs, 2)}, ${pairs.filter((x) => x <= 1.1).length} of ${RUNS} at most 1.1 (goal: ratio at most 1.1)`,
  );
});
