// The article reader in the real window:
// - a large article from opening to its first paint (the document's bridge
//   announcing itself), to the whole document being in (its first measured
//   positions), and from the extract key to the highlight being saved in a
//   new revision, against the same file shown raw in a plain sandboxed
//   frame and the same file saved alone; goals: first paint at most 1.2x
//   the raw frame, highlight saved under 300 ms;
// - a pandoc EPUB of many chapters imported through the host's zip reader:
//   time and peak memory of the host and of the web process against
//   `pandoc -f epub -t html` on the same book, goal under 15 s; then its
//   chapter auto extract.
// Prints figures only; it never fails.
//
// Scale: a 5 MB article and 2,000 chapters with QV_BENCH_FULL=1
// (scripts/bench.sh), else 1 MB and 200 chapters.

import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { resetPeak, programPid, statusKb, webProcessPids } from "../lib/process.js";
import { importSource, openReader } from "../lib/reader.js";

const full = process.env.QV_BENCH_FULL === "1";
const ARTICLE_MB = full ? 5 : 1;
const CHAPTERS = full ? 2000 : 200;

const words =
  "Glaciers carve deep valleys and leave moraines, eskers and drumlins behind as the ice melts back over centuries. ";

function largeArticle(megabytes) {
  const parts = ["<!DOCTYPE html>\n<html><head><title>Large</title></head><body>"];
  let size = 0;
  for (let i = 0; size < megabytes * 1e6; i++) {
    const block =
      (i % 25 === 0 ? `<h2 id="h${i}">Section ${i}</h2>` : "") +
      `<p id="p${i}">${words.repeat(4)}<a href="https://example.org/${i}">link ${i}</a></p>`;
    parts.push(block);
    size += block.length;
  }
  parts.push("</body></html>");
  return parts.join("\n");
}

function bookMarkdown(chapters) {
  const out = ["---", "title: A Long Book", "---", ""];
  for (let i = 1; i <= chapters; i++) {
    out.push(`# Chapter ${i}`, "", words.repeat(6), "", `## Part ${i}.1`, "", words.repeat(3), "");
  }
  return out.join("\n");
}

/**
 * Watches a value of the collection from one open connection (python's
 * sqlite3), so that the moment it changes is seen within a millisecond or
 * two rather than after a process start per look. `ready` settles once the
 * watch runs; `changed` gives the wall-clock time of the change, or null.
 */
function watchChange(file, query, before, timeoutMs = 60000) {
  const script =
    "import sqlite3,sys,time\n" +
    "db=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro',uri=True)\n" +
    "end=time.time()+float(sys.argv[4])\n" +
    "print('ready',flush=True)\n" +
    "while time.time()<end:\n" +
    " row=db.execute(sys.argv[2]).fetchone()\n" +
    " if row and str(row[0])!=sys.argv[3]:\n" +
    "  print(time.time()*1000,flush=True); break\n" +
    " time.sleep(0.001)\n";
  const child = spawn("python3", ["-c", script, file, query, before, String(timeoutMs / 1000)]);
  let out = "";
  let markReady;
  const ready = new Promise((resolve) => {
    markReady = resolve;
  });
  child.stdout.on("data", (d) => {
    out += d;
    if (out.startsWith("ready\n")) markReady();
  });
  const changed = new Promise((resolve) => {
    child.on("close", () => {
      markReady();
      const at = Number.parseFloat(out.slice("ready\n".length));
      resolve(Number.isFinite(at) ? at : null);
    });
  });
  return { ready, changed };
}

/** Seconds and peak resident megabytes of a command, measured by python's rusage of its child. */
function measured(command, args, cwd) {
  const script =
    "import resource,subprocess,sys,time\n" +
    "t=time.time(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n" +
    "print(time.time()-t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)";
  const [seconds, kb] = execFileSync("python3", ["-c", script, command, ...args], { cwd, encoding: "utf8" })
    .trim()
    .split(" ")
    .map(Number);
  return { seconds, mb: kb / 1024 };
}

let app;
let dataHome;
let db;
const q = (sql) => sqlite(db, sql).trim();

before(async () => {
  dataHome = ownDataHome();
  app = await startInFrame(dataHome);
  db = collectionFile(dataHome);
});
after(async () => {
  await app?.stop();
  rmSync(dataHome, { recursive: true, force: true });
});

it(`a ${ARTICLE_MB} MB article: first paint and highlight saved`, async () => {
  const b = app.browser;
  // The stored article comes from a real import: wrapped, sanitised, as every article file is.
  const incoming = join(dataHome, "com.quorvale.app", "incoming");
  mkdirSync(incoming, { recursive: true });
  writeFileSync(join(incoming, "large.html"), largeArticle(ARTICLE_MB));
  const importStarted = Date.now();
  const imported = await importSource(b, { type: "article", path: join(incoming, "large.html") });
  const importSeconds = (Date.now() - importStarted) / 1000;
  if (!imported.id) {
    console.log(`article import failed: ${imported.error}`);
    return;
  }
  const sourceId = imported.id;
  const path = q(`SELECT path FROM sources WHERE id='${sourceId}';`);
  const storedMb = readFileSync(join(dataHome, "com.quorvale.app", "media", path)).length / 1e6;

  // The reference: the same file read and shown raw in a plain sandboxed frame.
  const raw = await b.executeAsync((p, done) => {
    const started = performance.now();
    window.__quorvaleAutomation.media.readArticleFile(p).then((text) => {
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "");
      frame.style.cssText = "position:fixed;left:0;top:0;width:800px;height:600px";
      frame.onload = () => {
        requestAnimationFrame(() => {
          done(performance.now() - started);
          frame.remove();
        });
      };
      frame.srcdoc = text;
      document.body.appendChild(frame);
    });
  }, path);

  const paint = await b.executeAsync((id, done) => {
    const started = performance.now();
    window.__articleWhole = null;
    // When the document's extract and its marked text reach the reader (wall clock, as the driver's).
    window.__articleSteps = {};
    window.addEventListener("message", (e) => {
      if (e.data?.__article === 1 && (e.data.type === "extract" || e.data.type === "marked")) {
        window.__articleSteps[e.data.type] ??= Date.now();
      }
    });
    const onMessage = (e) => {
      if (e.data?.__article === 1 && e.data.type === "ready") {
        requestAnimationFrame(() => done(performance.now() - started));
      }
      // Measured positions come only once the whole document is in and laid out.
      if (e.data?.__article === 1 && e.data.type === "headingOffsets") {
        window.removeEventListener("message", onMessage);
        window.__articleWhole = performance.now() - started;
      }
    };
    window.addEventListener("message", onMessage);
    window.__quorvaleAutomation.openReader(id);
  }, sourceId);
  // The extract is timed on the whole document: a long one comes in parts
  // after its first screen, and extracts wait for the last of them.
  await waitFor(() => b.execute(() => window.__articleWhole !== null), 60000, 20);
  const whole = await b.execute(() => window.__articleWhole);

  await b.switchFrame(await b.$("iframe.article-frame"));
  await sleep(500);
  await (await b.$("#p40")).click();
  await b.execute(() => {
    const node = document.getElementById("p40").firstChild;
    const range = document.createRange();
    range.setStart(node, 0);
    range.setEnd(node, 8);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  const relinked = watchChange(db, `SELECT path FROM sources WHERE id='${sourceId}'`, path);
  await relinked.ready;
  const started = Date.now();
  await b.keys("e");
  const savedAt = await relinked.changed;
  const saved = savedAt === null ? Number.NaN : Math.round(savedAt - started);
  await b.switchFrame(null);
  const steps = await b.execute(() => window.__articleSteps);
  // The floor under a saved highlight: the same file written alone as a new
  // article file (the page sending megabytes to the host and the host writing them).
  const saveAlone = await b.executeAsync((p, done) => {
    const { media } = window.__quorvaleAutomation;
    media.readArticleFile(p).then((text) => {
      const t = performance.now();
      media.saveArticleHtml(text).then(() => done(performance.now() - t));
    });
  }, path);
  console.log(
    `article ${storedMb.toFixed(1)} MB stored (imported in ${importSeconds.toFixed(2)} s): first paint ${paint.toFixed(0)} ms (raw file in a plain sandboxed frame ` +
      `${raw.toFixed(0)} ms, ratio ${(paint / raw).toFixed(2)}); whole document in ${whole.toFixed(0)} ms; ` +
      `extract key to highlight saved ${saved} ms (the document's extract at ${steps.extract - started} ms, ` +
      `its marked text at ${steps.marked - started} ms; the file saved alone ${saveAlone.toFixed(0)} ms) ` +
      `(goals: ratio at most 1.2, highlight saved under 300 ms)`,
  );
});

it(`a pandoc EPUB of ${CHAPTERS} chapters: import and chapter auto extract`, async () => {
  const b = app.browser;
  const incoming = join(dataHome, "com.quorvale.app", "incoming");
  mkdirSync(incoming, { recursive: true });
  writeFileSync(join(incoming, "long.md"), bookMarkdown(CHAPTERS));
  execFileSync("pandoc", ["long.md", "-t", "epub3", "-o", "long.epub"], { cwd: incoming });
  const reference = measured("pandoc", ["-f", "epub", "-t", "html", "long.epub", "-o", "long.html"], incoming);

  const host = programPid(dataHome);
  const web = host ? webProcessPids(host) : [];
  for (const pid of [host, ...web]) if (pid) resetPeak(pid);
  const started = Date.now();
  const imported = await importSource(b, { type: "book", path: join(incoming, "long.epub") });
  const seconds = (Date.now() - started) / 1000;
  if (!imported.id) {
    console.log(`EPUB import failed: ${imported.error}`);
    return;
  }
  const hostPeak = host ? statusKb(host, "VmHWM") / 1024 : 0;
  const webPeak = Math.max(0, ...web.map((pid) => statusKb(pid, "VmHWM") / 1024));
  const size = readFileSync(join(incoming, "long.epub")).length / 1e6;
  console.log(
    `EPUB ${CHAPTERS} chapters (${size.toFixed(1)} MB): import ${seconds.toFixed(2)} s, peak host ${hostPeak.toFixed(0)} MB, ` +
      `peak web process ${webPeak.toFixed(0)} MB; pandoc -f epub -t html ${reference.seconds.toFixed(2)} s, ` +
      `${reference.mb.toFixed(0)} MB (time ratio ${(seconds / reference.seconds).toFixed(2)}; goal < 15 s)`,
  );

  await openReader(b, imported.id);
  const button = await b.$("button=Auto extract · chapters");
  await button.waitForExist({ timeout: 60000 });
  const entries = CHAPTERS * 2;
  const extractStarted = Date.now();
  await button.click();
  await waitFor(
    () => Number(q(`SELECT count(*) FROM topics WHERE source_id='${imported.id}' AND is_root=0;`)) >= entries,
    600000,
    50,
  );
  console.log(`chapter auto extract of ${entries} entries: ${((Date.now() - extractStarted) / 1000).toFixed(2)} s`);
});
