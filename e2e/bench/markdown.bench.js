// The Markdown reader in the real window with a math-heavy Markdown file:
// the first screen painted on opening (goal: under 1 s for 100 kB, under
// 3 s for 1 MB), scrolling through it (goal: no frame over 50 ms), and the
// file reopened at the place the scrolling left, first as it is, then with
// 1,000 text marks drawn on it (extracts and clozes whose text-range
// locators were written beside the reader with the sqlite3 tool; goal:
// within 1.5x of the plain open). Prints figures only; it never fails.
//
// Scale: a 1 MB file with QV_BENCH_FULL=1 (scripts/bench.sh), else 100 kB.

import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { importSource, openReader } from "../lib/reader.js";

const full = process.env.QV_BENCH_FULL === "1";
const BYTES = full ? 1_000_000 : 100_000;
const MARKS = 1000;

function mathHeavy(bytes) {
  const out = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block =
      (i % 20 === 0 ? `## Section ${i}\n\n` : "") +
      `Term ${i}: $\\int_0^{${i}} x^{${i % 7}}\\,dx = \\frac{${i}^{${(i % 7) + 1}}}{${(i % 7) + 1}}$ and $a_{${i}} + b_{${i}}$ hold, ` +
      `so $$\\sum_{k=1}^{${i}} k = \\frac{${i}(${i}+1)}{2}$$ follows.\n\n`;
    out.push(block);
    size += block.length;
  }
  return out.join("");
}

let app;
let dataHome;

before(async () => {
  dataHome = ownDataHome();
  app = await startInFrame(dataHome);
});
after(async () => {
  await app?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

/**
 * Opens the reader on the source and answers, in the page's own clock, how
 * long it took until the first screen was painted: the text shown, every
 * formula in view drawn, and a frame after that. With `atPlace`, the screen
 * at the stored reading place, away from the top. With `marks`, also until
 * that many marks are drawn.
 */
function openTimed(b, sourceId, marks = 0, atPlace = false) {
  return b.executeAsync(
    (id, want, place, done) => {
      const t0 = performance.now();
      const screenReady = () => {
        const root = document.querySelector(".markdown-reader-text:not([aria-busy])");
        const box = document.querySelector(".markdown-reader-scroller");
        if (!root || !box) return false;
        if (place && box.scrollTop === 0) return false;
        const view = box.getBoundingClientRect();
        for (const el of root.querySelectorAll(".bw-math-pending")) {
          const r = el.getBoundingClientRect();
          if (r.bottom > view.top && r.top < view.bottom) return false;
          if (r.top >= view.bottom) break;
        }
        if (want === 0) return true;
        const ids = new Set();
        for (const el of root.querySelectorAll("[data-mark-ids]")) {
          for (const m of el.getAttribute("data-mark-ids").split(" ")) if (m) ids.add(m);
        }
        return ids.size >= want;
      };
      window.__quorvaleAutomation.openReader(id, {}).then(
        () => {
          const poll = () => {
            if (!screenReady()) return requestAnimationFrame(poll);
            // The frame after the one that showed it: the screen has been painted.
            requestAnimationFrame(() => done({ ms: performance.now() - t0 }));
          };
          requestAnimationFrame(poll);
        },
        (e) => done({ error: String(e) }),
      );
    },
    sourceId,
    marks,
    atPlace,
  );
}

/**
 * Scrolls the reader's text down a step each frame, from the top or from
 * where it is; answers each frame's time in ms and how much of it the
 * page's frame callbacks took (drawing formulas, with the layout their
 * measuring forces); the rest is the web view's own style, layout and paint,
 * and the page's other tasks.
 */
function scrollFrames(b, step, frames, fromTop) {
  return b.executeAsync(
    (px, n, top, done) => {
      const box = document.querySelector(".markdown-reader-scroller");
      if (top) box.scrollTop = 0;
      const raf = window.requestAnimationFrame;
      let script = 0;
      window.requestAnimationFrame = (cb) =>
        raf.call(window, (ts) => {
          const t = performance.now();
          try {
            cb(ts);
          } finally {
            script += performance.now() - t;
          }
        });
      const times = [];
      let last = null;
      const tick = (now) => {
        if (last !== null) times.push({ ms: now - last, script });
        script = 0;
        last = now;
        if (times.length >= n || box.scrollTop + box.clientHeight >= box.scrollHeight - 1) {
          window.requestAnimationFrame = raf;
          done(times);
          return;
        }
        box.scrollTop += px;
        raf.call(window, tick);
      };
      raf.call(window, tick);
    },
    step,
    frames,
    fromTop,
  );
}

/** The rendered text's length in text offsets (a formula counts as its source). */
function surfaceLength(b) {
  return b.execute(() => {
    const root = document.querySelector(".markdown-reader-text:not([aria-busy])");
    let n = 0;
    const walk = (node) => {
      if (node.nodeType === 3) n += node.data.length;
      else if (node.nodeType === 1) {
        const math = node.getAttribute("data-quor-math");
        if (math !== null) n += math.length;
        else for (const c of node.childNodes) walk(c);
      }
    };
    if (root) walk(root);
    return n;
  });
}

it(`opens, marks and scrolls a ${BYTES / 1000} kB math-heavy Markdown file with ${MARKS} marks`, async () => {
  const b = app.browser;
  // A page held longer than a WebDriver request may wait is reported, not failed.
  await b.setTimeout({ script: 600_000 });
  const db = collectionFile(dataHome);
  const incoming = join(dataHome, "com.quorvale.app", "incoming");
  mkdirSync(incoming, { recursive: true });
  const text = mathHeavy(BYTES);
  writeFileSync(join(incoming, "math.md"), text);
  const { id: sourceId } = await importSource(b, { type: "markdown", path: join(incoming, "math.md") });
  const rootId = sqlite(db, `SELECT id FROM topics WHERE source_id='${sourceId}' AND is_root=1;`).trim();
  const goal = full ? 3000 : 1000;

  let plain;
  try {
    plain = await openTimed(b, sourceId);
  } catch (error) {
    console.log(`[bench] opening the ${BYTES / 1000} kB file did not finish: ${error.message}`);
    return;
  }
  if (plain.error) {
    console.log(`[bench] opening the ${BYTES / 1000} kB file failed: ${plain.error}`);
    return;
  }
  console.log(
    `[bench] Markdown reader, ${(text.length / 1e6).toFixed(2)} MB with ${text.split("$").length - 1} dollar signs: first screen painted in ${plain.ms.toFixed(0)} ms (goal < ${goal} ms)`,
  );

  // In runs of 100 frames: a slow frame must not hold one WebDriver request past its limit.
  const frames = [];
  for (let run = 0; run < (full ? 6 : 2); run++) {
    const times = await scrollFrames(b, 120, 100, run === 0);
    frames.push(...times);
    if (times.length < 100) break;
  }
  const sorted = [...frames].sort((x, y) => x.ms - y.ms);
  const worst = sorted[sorted.length - 1] ?? { ms: 0, script: 0 };
  const p95 = sorted[Math.floor(sorted.length * 0.95)]?.ms ?? 0;
  const median = sorted[Math.floor(sorted.length / 2)]?.ms ?? 0;
  const slow = sorted.filter((f) => f.ms > 50);
  const slowScript = slow.reduce((n, f) => n + f.script, 0) / Math.max(1, slow.length);
  console.log(
    `[bench] scrolling 120 px a frame over ${frames.length} frames: longest frame ${worst.ms.toFixed(0)} ms (${worst.script.toFixed(0)} ms of it in frame callbacks), 95th percentile ${p95.toFixed(0)} ms, median ${median.toFixed(0)} ms, ${slow.length} frames over 50 ms (goal: none over 50 ms; ${slowScript.toFixed(0)} ms in frame callbacks on average; load ${loadavg()[0].toFixed(1)})`,
  );

  // Reopened where the scrolling left it: the text above that place is laid
  // out before it is shown, as it is with marks below.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  let again;
  try {
    again = await openTimed(b, sourceId, 0, true);
    if (again.error) throw new Error(again.error);
    console.log(`[bench] reopened at the stored place in ${again.ms.toFixed(0)} ms`);
  } catch (error) {
    console.log(`[bench] reopening at the stored place did not finish: ${error.message}`);
    return;
  }

  // The reader draws up to 500 child topics and 500 child cards: half extracts, half clozes.
  const length = await surfaceLength(b);
  const step = Math.floor(length / MARKS);
  const now = Date.now();
  const topics = [];
  const cards = [];
  for (let i = 0; i < MARKS; i++) {
    const start = i * step;
    const locator = JSON.stringify({ kind: "topic-text-range", textStart: start, textEnd: start + Math.max(1, Math.floor(step / 2)) });
    if (i % 2 === 0) {
      topics.push(`('bench-${i}','${sourceId}','${rootId}','Mark ${i}','','${locator}',${i},${now},${now},${now})`);
    } else {
      cards.push(`('bench-${i}','${sourceId}','${rootId}','{"kind":"cloze","text":"{{c1::x}}"}','${locator}',${now},${now},${now})`);
    }
  }
  sqlite(
    db,
    `.timeout 5000
INSERT INTO topics(id,source_id,parent_id,title,content,locator,sort_order,due,created,modified) VALUES ${topics.join(",")};
INSERT INTO items(id,source_id,parent_id,fields,locator,due,created,modified) VALUES ${cards.join(",")};`,
  );

  try {
    const marked = await openTimed(b, sourceId, MARKS, true);
    if (marked.error) throw new Error(marked.error);
    console.log(
      `[bench] reopened at the stored place with ${MARKS} marks drawn in ${marked.ms.toFixed(0)} ms, ${(marked.ms / plain.ms).toFixed(2)}x the plain open (goal <= 1.5x), ${(marked.ms / again.ms).toFixed(2)}x the open at that place without marks`,
    );
  } catch (error) {
    console.log(`[bench] reopening with ${MARKS} marks did not finish: ${error.message}`);
  }
});
