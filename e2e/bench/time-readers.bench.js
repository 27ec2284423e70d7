// The video reader in the real window:
// - seek latency in a long ffmpeg video (640x360, a key frame every 2 s):
//   20 seeks to random times, from setting the time to `seeked`, median and
//   p95, against `ffmpeg -ss <t> -i <file> -frames:v 1 -f null -` on the same
//   targets, with the bytes the program read per seek (/proc/<pid>/io, which
//   counts what the media server sends); goal: median under 250 ms, no seek
//   reading the whole file;
// - a range extract (o pressed to the new bar drawn) with 10 and with 2,000
//   extracts on the source, against a bare insert of a row through the SQL
//   facility; goal: under 100 ms, flat in the extract count.
// Prints figures only; it never fails.
//
// Scale: a 2-hour video with QV_BENCH_FULL=1 (scripts/bench.sh; made once and
// cached, see lib/media.js), else 2 minutes.

import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, statSync } from "node:fs";
import { after, before, it } from "node:test";
import { callHost, sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { longVideo } from "../lib/media.js";
import { programPid } from "../lib/process.js";
import { importSource, openReader } from "../lib/reader.js";

const full = process.env.QV_BENCH_FULL === "1";
const SECONDS = full ? 7200 : 120;
const SEEKS = 20;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const ms = (x) => `${x.toFixed(1)} ms`;
const readBytes = (pid) => Number(readFileSync(`/proc/${pid}/io`, "utf8").match(/^rchar:\s+(\d+)/m)?.[1] ?? 0);

/** Random times from a fixed seed, so runs compare. */
function targets(n, span) {
  let x = 20240917;
  return Array.from({ length: n }, () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return Math.round((x / 2147483648) * (span - 4) * 100) / 100 + 1;
  });
}

let app;
let dataHome;
let file;
let sourceId;
before(async () => {
  file = longVideo(SECONDS);
  dataHome = ownDataHome();
  app = await startInFrame(dataHome);
  sourceId = (await importSource(app.browser, { type: "video", path: file })).id;
  await openReader(app.browser, sourceId);
  await waitFor(() => app.browser.execute(() => (document.querySelector(".time-video")?.readyState ?? 0) >= 1), 30000);
});
after(async () => {
  await app?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

it(`seeks in a ${SECONDS / 60}-minute video`, async () => {
  const b = app.browser;
  const pid = programPid(dataHome);
  const size = statSync(file).size;
  const times = [];
  const bytes = [];
  for (const t of targets(SEEKS, SECONDS)) {
    await sleep(300);
    const before = readBytes(pid);
    const took = await b.executeAsync((t, done) => {
      const el = document.querySelector(".time-video");
      const start = performance.now();
      el.addEventListener("seeked", () => done(performance.now() - start), { once: true });
      el.currentTime = t;
    }, t);
    await sleep(200);
    times.push(took);
    bytes.push(readBytes(pid) - before);
  }
  const reference = targets(SEEKS, SECONDS).map((t) => {
    const start = performance.now();
    execFileSync("ffmpeg", ["-v", "error", "-ss", String(t), "-i", file, "-frames:v", "1", "-f", "null", "-"]);
    return performance.now() - start;
  });
  console.log(`[bench] video ${(size / 1e6).toFixed(1)} MB, ${SEEKS} seeks`);
  console.log(`[bench] reader seek to seeked: median ${ms(median(times))}, p95 ${ms(p95(times))}`);
  console.log(`[bench] ffmpeg -ss one frame:   median ${ms(median(reference))}, p95 ${ms(p95(reference))}`);
  console.log(`[bench] ratio of medians (reader / ffmpeg): ${(median(times) / median(reference)).toFixed(2)}`);
  console.log(
    `[bench] bytes read per seek: median ${(median(bytes) / 1e3).toFixed(0)} kB, largest ${(Math.max(...bytes) / 1e6).toFixed(2)} MB (${((Math.max(...bytes) / size) * 100).toFixed(1)}% of the file)`,
  );
});

for (const count of [10, 2000]) {
  it(`creates a range extract beside ${count} extracts`, async () => {
    const b = app.browser;
    const db = collectionFile(dataHome);
    const have = Number(sqlite(db, `SELECT count(*) FROM topics WHERE source_id = '${sourceId}' AND locator NOT LIKE '%-root"%'`));
    const root = sqlite(db, `SELECT id FROM topics WHERE source_id = '${sourceId}' AND locator LIKE '%-root"%'`);
    const rows = [];
    for (let i = have; i < count; i++) {
      const start = (i * (SECONDS - 2)) / count;
      const locator = JSON.stringify({ file, start: Math.round(start * 100) / 100, end: Math.round((start + 1) * 100) / 100 });
      rows.push(`('bench-${count}-${i}', '${sourceId}', '${root}', '${locator}', 0.5, 0, 0, 0)`);
    }
    if (rows.length) sqlite(db, `INSERT INTO topics(id, source_id, parent_id, locator, priority, due, created, modified) VALUES ${rows.join(",")};`);
    await openReader(b, sourceId);
    await waitFor(() => b.execute(() => (document.querySelector(".time-video")?.readyState ?? 0) >= 1), 30000);
    await sleep(1500);
    const runs = [];
    for (let r = 0; r < 5; r++) {
      await b.execute(() => {
        const el = document.querySelector(".time-video");
        el.currentTime = 3 + Math.random() * 20;
      });
      await sleep(400);
      await b.keys("i");
      await b.execute(() => {
        document.querySelector(".time-video").currentTime += 1.5;
      });
      await sleep(400);
      await b.execute(() => {
        const bars = () => document.querySelectorAll(".time-range").length;
        const startCount = bars();
        window.__qvBench = { pressed: 0, drawn: 0 };
        window.addEventListener("keydown", () => (window.__qvBench.pressed = performance.now()), { capture: true, once: true });
        const watch = new MutationObserver(() => {
          if (bars() > startCount && window.__qvBench.drawn === 0) {
            window.__qvBench.drawn = performance.now();
            watch.disconnect();
          }
        });
        watch.observe(document.querySelector(".time-bar"), { childList: true, subtree: true });
      });
      await b.keys("o");
      const took = await waitFor(
        () => b.execute(() => (window.__qvBench.drawn ? window.__qvBench.drawn - window.__qvBench.pressed : 0)),
        10000,
        20,
      );
      runs.push(took);
    }
    const dbName = "sqlite:collection.db";
    await callHost(b, "sql_load", { db: dbName });
    const bare = [];
    for (let r = 0; r < 5; r++) {
      const start = performance.now();
      await callHost(b, "sql_execute", {
        db: dbName,
        query: "INSERT INTO topics(id, source_id, locator, priority, due, created, modified) VALUES ($1, $2, $3, 0.5, 0, 0, 0)",
        values: [`bare-${count}-${r}`, sourceId, '{"file":"x","start":1,"end":2}'],
      });
      bare.push(performance.now() - start);
    }
    console.log(`[bench] range extract beside ${count}: o to bar drawn median ${ms(median(runs))}, max ${ms(Math.max(...runs))}`);
    console.log(`[bench] bare insert through the SQL facility (from the test, round trip): median ${ms(median(bare))}; ratio ${(median(runs) / median(bare)).toFixed(2)}`);
    sqlite(collectionFile(dataHome), `DELETE FROM topics WHERE id LIKE 'bare-%'`);
  });
}
