// The Markdown reader in the real window: a math-heavy Markdown file opened
// to its rendered text with 1,000 text marks drawn on it (extracts whose
// text-range locators were written beside the reader with the sqlite3
// tool), and the same file rendered again by the reader after the marks
// change. Prints figures only; it never fails.
//
// Scale: a 1 MB file with QV_BENCH_FULL=1 (scripts/bench.sh), else 100 kB.

import { mkdirSync, rmSync, writeFileSync } from "node:fs";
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

it(`renders and marks a ${BYTES / 1000} kB math-heavy Markdown file with ${MARKS} marks`, async () => {
  const b = app.browser;
  const db = collectionFile(dataHome);
  const incoming = join(dataHome, "com.quorvale.app", "incoming");
  mkdirSync(incoming, { recursive: true });
  const text = mathHeavy(BYTES);
  writeFileSync(join(incoming, "math.md"), text);
  const { id: sourceId } = await importSource(b, { type: "markdown", path: join(incoming, "math.md") });
  const rootId = sqlite(db, `SELECT id FROM topics WHERE source_id='${sourceId}' AND is_root=1;`).trim();

  // Rendered once without marks, to learn the rendered text's length.
  let started = Date.now();
  const measureLength = async () => {
    await openReader(b, sourceId);
    return waitFor(
    () =>
      b.execute(() => {
        const root = document.querySelector(".markdown-reader-text:not([aria-busy])");
        if (!root) return 0;
        let n = 0;
        const walk = (node) => {
          if (node.nodeType === 3) n += node.data.length;
          else if (node.nodeType === 1) {
            const math = node.getAttribute("data-quor-math");
            if (math !== null) n += math.length;
            else for (const c of node.childNodes) walk(c);
          }
        };
        walk(root);
        return n;
      }),
    600000,
    250,
    );
  };
  let length;
  try {
    length = await measureLength();
  } catch (error) {
    console.log(`[bench] opening the ${BYTES / 1000} kB file did not finish in ${Date.now() - started} ms: ${error.message}`);
    return;
  }
  const plainMs = Date.now() - started;
  console.log(
    `[bench] Markdown reader, ${(text.length / 1e6).toFixed(2)} MB with ${text.split("$").length - 1} dollar signs: opened and rendered in ${plainMs} ms`,
  );

  // The reader draws up to 500 child topics and 500 child cards: half extracts, half clozes.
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

  // A page held longer than a WebDriver request may wait is reported, not failed.
  started = Date.now();
  try {
    await openReader(b, sourceId);
    const marked = await waitFor(
      () =>
        b.execute((want) => {
          const ids = new Set();
          for (const el of document.querySelectorAll(".markdown-reader-text [data-mark-ids]")) {
            for (const id of el.getAttribute("data-mark-ids").split(" ")) if (id) ids.add(id);
          }
          return ids.size >= want ? ids.size : 0;
        }, MARKS),
      600000,
      250,
    );
    console.log(`[bench] reopened with ${marked} of ${MARKS} marks drawn in ${Date.now() - started} ms`);
  } catch (error) {
    console.log(`[bench] reopening with ${MARKS} marks did not finish in ${Date.now() - started} ms: ${error.message}`);
  }
});
