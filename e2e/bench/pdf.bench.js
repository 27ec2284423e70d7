// The PDF reader in the real window, on a Ghostscript-made PDF (Courier words
// and a picture of noise on every page):
// - opening to the first page shown, and the bytes the host read for it
//   (rchar in /proc), beside `pdftoppm -f 1 -l 1` rendering the same page in
//   one run (time and bytes read; ratios);
// - a page turn (key to the next page drawn; median and slowest);
// - the web process's resident memory after page 1 and after every page
//   has been shown once (goal: grows under 50 MB), and at full scale again
//   10 s later, to tell memory kept from garbage not yet collected; and the
//   growth by a fifth of the pages beside the growth by the last (a plateau
//   when they are about equal, a climb when the last is far above);
// - opening the same PDF again, with pdf.js's code and worker already
//   loaded: the floor a first open could reach;
// - the first PDF opened after a program start on a collection that holds
//   PDFs (the reader's code and worker load once the start is idle), beside
//   `pdftoppm` again, and what that early loading adds to the web process
//   (its resident memory at the same moment after a start without PDFs).
// Prints figures only; it never fails.
//
// Scale: 500 pages (about 50 MB) with QV_BENCH_FULL=1 (scripts/bench.sh),
// else 20 small pages. The PDF is cached between runs.

import { execFileSync } from "node:child_process";
import { rmSync, statSync } from "node:fs";
import { after, before, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { makeTestPdf } from "../lib/pdfFixture.js";
import { programPid, statusKb, webProcessPids } from "../lib/process.js";
import { importSource, openReader } from "../lib/reader.js";

const full = process.env.QV_BENCH_FULL === "1";
const PAGES = full ? 500 : 20;
// ~100 KB of noise a page makes the full file about 50 MB.
const SIDE = full ? 180 : 48;

const rchar = (pid) => Number(execFileSync("cat", [`/proc/${pid}/io`], { encoding: "utf8" }).match(/^rchar: (\d+)/m)[1]);
const mb = (bytes) => (bytes / 1048576).toFixed(1);

/** Seconds and bytes read by `pdftoppm -f 1 -l 1` (its I/O counted into the shell that reaps it). */
function pdftoppm(file) {
  const script = `s=$(grep ^rchar /proc/$$/io); t0=$(date +%s%N); pdftoppm -f 1 -l 1 -r 96 -png -singlefile "$1" /tmp/qv-bench-pdftoppm; t1=$(date +%s%N); e=$(grep ^rchar /proc/$$/io); echo "$(( (t1 - t0) / 1000 )) \${s#rchar: } \${e#rchar: }"`;
  const [us, before, afterRead] = execFileSync("bash", ["-c", script, "bash", file], { encoding: "utf8" }).trim().split(" ").map(Number);
  rmSync("/tmp/qv-bench-pdftoppm.png", { force: true });
  return { ms: us / 1000, bytes: afterRead - before };
}

// How long after a start the benchmark waits before opening, as a learner
// looks at the first screen before choosing a source.
const SETTLE_MS = full ? 5000 : 3000;
let app;
let dataHome;
/** The web process's resident memory SETTLE_MS after the first start (a collection without PDFs). */
let startRssNoPdf = 0;
before(async () => {
  dataHome = ownDataHome();
  app = await startInFrame(dataHome);
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  startRssNoPdf = statusKb(webProcessPids(programPid(dataHome))[0], "VmRSS");
});
after(async () => {
  await app?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

const shownPage = (b) => b.execute(() => Number(document.querySelector(".pdf-overlay")?.dataset.page ?? 0));

it(`PDF reader on ${PAGES} pages`, async () => {
  const b = app.browser;
  const file = makeTestPdf(PAGES, SIDE);
  const size = statSync(file).size;
  const imported = await importSource(b, { type: "pdf", path: file });
  if (!imported.id) throw new Error(imported.error);
  const host = programPid(dataHome);
  const web = webProcessPids(host)[0];

  const readBefore = rchar(host);
  const t0 = performance.now();
  await openReader(b, imported.id);
  await waitFor(async () => (await shownPage(b)) === 1, 60000, 5);
  const firstMs = performance.now() - t0;
  const read = rchar(host) - readBefore;
  const ref = pdftoppm(file);
  console.log(
    `pdf first page right after its import (reader code and worker not loaded) (${PAGES} pages, ${mb(size)} MB): shown in ${firstMs.toFixed(0)} ms, host read ${mb(read)} MB; ` +
      `pdftoppm -f 1 -l 1: ${ref.ms.toFixed(0)} ms, read ${mb(ref.bytes)} MB; ratio time ${(firstMs / ref.ms).toFixed(2)} (goal at most 3), bytes ${(read / Math.max(1, ref.bytes)).toFixed(2)}`,
  );

  const rss1 = statusKb(web, "VmRSS");
  const turns = [];
  // Resident memory along the way (every tenth of the pages): a steady climb is kept pages, a plateau the heap's own size.
  const along = [];
  let rssFifth = 0;
  const step = Math.max(1, Math.round(PAGES / 10));
  for (let page = 2; page <= PAGES; page++) {
    const ms = await b.executeAsync((target, done) => {
      const start = performance.now();
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" }));
      const check = () => {
        if (Number(document.querySelector(".pdf-overlay")?.dataset.page) === target) done(performance.now() - start);
        else requestAnimationFrame(check);
      };
      check();
    }, page);
    turns.push(ms);
    if (page % step === 0) along.push(`p.${page} ${(statusKb(web, "VmRSS") / 1024).toFixed(0)}`);
    if (page === Math.round(PAGES / 5)) rssFifth = statusKb(web, "VmRSS");
  }
  const rssAll = statusKb(web, "VmRSS");
  // At full scale, also what stays 10 s later: garbage of the turns collected, pages given back.
  if (full) await new Promise((resolve) => setTimeout(resolve, 10000));
  const rssSettled = statusKb(web, "VmRSS");
  turns.sort((x, y) => x - y);
  console.log(
    `pdf page turn: median ${turns[Math.floor(turns.length / 2)].toFixed(0)} ms, slowest ${turns[turns.length - 1].toFixed(0)} ms over ${turns.length} turns`,
  );
  console.log(`pdf web process RSS along the turns (MB): ${along.join(", ")}`);
  console.log(
    `pdf web process RSS: ${(rss1 / 1024).toFixed(0)} MB after page 1, ${(rssAll / 1024).toFixed(0)} MB after all ${PAGES} (grew ${((rssAll - rss1) / 1024).toFixed(0)} MB; goal under 50)` +
      (full ? `, ${(rssSettled / 1024).toFixed(0)} MB 10 s later (grew ${((rssSettled - rss1) / 1024).toFixed(0)} MB)` : ""),
  );
  console.log(
    `pdf web process growth by page ${Math.round(PAGES / 5)}: ${((rssFifth - rss1) / 1024).toFixed(0)} MB; by page ${PAGES}: ${((rssAll - rss1) / 1024).toFixed(0)} MB (a plateau when about equal)`,
  );

  // The same file again: code loaded, worker running. The reader opens at the saved page.
  await b.executeAsync((done) => window.__quorvaleAutomation.closeReader().then(() => done()));
  const t1 = performance.now();
  await openReader(b, imported.id);
  await waitFor(async () => (await shownPage(b)) > 0, 60000, 5);
  console.log(`pdf opened again (code and worker loaded): shown in ${(performance.now() - t1).toFixed(0)} ms`);
  await b.executeAsync((done) => window.__quorvaleAutomation.closeReader().then(() => done()));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  console.log(`pdf web process RSS after the reader closed: ${(statusKb(web, "VmRSS") / 1024).toFixed(0)} MB`);

  // A new start on the collection that now holds the PDF: the learner's usual first open.
  await app.stop();
  // Back to page 1, as the other figures measure.
  sqlite(
    collectionFile(dataHome),
    `UPDATE topics SET locator = json_remove(json_set(locator, '$.page', 1), '$.pageYFrac', '$.scrollTop') WHERE source_id = '${imported.id}' AND json_extract(locator, '$.kind') = 'pdf-root'`,
  );
  app = await startInFrame(dataHome);
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  const web2 = webProcessPids(programPid(dataHome))[0];
  const startRssPdf = statusKb(web2, "VmRSS");
  const t2 = performance.now();
  await openReader(app.browser, imported.id);
  await waitFor(async () => (await shownPage(app.browser)) > 0, 60000, 5);
  const startMs = performance.now() - t2;
  const ref2 = pdftoppm(file);
  console.log(
    `pdf first page after a start with PDFs in the collection (code and worker loaded when idle): shown in ${startMs.toFixed(0)} ms; ` +
      `pdftoppm -f 1 -l 1: ${ref2.ms.toFixed(0)} ms; ratio ${(startMs / ref2.ms).toFixed(2)} (goal at most 3)`,
  );
  console.log(
    `pdf web process RSS ${SETTLE_MS / 1000} s after a start: ${(startRssPdf / 1024).toFixed(0)} MB with PDFs in the collection (code and worker loaded), ` +
      `${(startRssNoPdf / 1024).toFixed(0)} MB on the first start without (difference ${((startRssPdf - startRssNoPdf) / 1024).toFixed(0)} MB)`,
  );
});
