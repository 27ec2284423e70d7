// The PDF reader in the real window, on a Ghostscript-made PDF whose words sit
// at places `pdftotext -bbox` reports: a text drag made into an extract
// whose rectangles match those boxes, a rectangle over the picture saved with
// its cropped picture, a 4 px drag that selects nothing, files the reader
// cannot open, and how little of the file opening reads.

import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { makeTestPdf, PAGE_H, PAGE_W, PICTURE, wordBoxes } from "../lib/pdfFixture.js";
import { programPid } from "../lib/process.js";
import { importSource, openReader } from "../lib/reader.js";
import { clickButton, DAY, reopenStudy } from "../lib/study.js";

// 40 pages of about 100 KB each: big enough that reading it whole would show.
const PAGES = 40;

/** The rendered page's box in the window, once a page is drawn. */
const pageBox = (b) =>
  waitFor(
    () =>
      b.execute(() => {
        const r = document.querySelector(".pdf-overlay")?.getBoundingClientRect();
        return r && r.width > 100 ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
      }),
    15000,
  );

async function drag(b, from, to) {
  await b
    .action("pointer", { parameters: { pointerType: "mouse" } })
    .move({ x: Math.round(from.x), y: Math.round(from.y) })
    .down()
    .move({ x: Math.round((from.x + to.x) / 2), y: Math.round((from.y + to.y) / 2), duration: 50 })
    .move({ x: Math.round(to.x), y: Math.round(to.y), duration: 50 })
    .up()
    .perform();
}

const readRchar = (pid) => Number(readFileSync(`/proc/${pid}/io`, "utf8").match(/^rchar: (\d+)/m)[1]);

describe("PDF reader", () => {
  let app;
  let dataHome;
  let db;
  let pdf;
  let work;
  before(async () => {
    work = mkdtempSync(join(tmpdir(), "qv-pdf-"));
    pdf = makeTestPdf(PAGES, 180);
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    db = collectionFile(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  it("a text drag and e make one extract placed on pdftotext's boxes", async () => {
    const b = app.browser;
    const imported = await importSource(b, { type: "pdf", path: pdf });
    assert.ok(imported.id, imported.error);
    const pid = programPid(dataHome);
    const before = readRchar(pid);
    assert.equal(await openReader(b, imported.id), "ok");
    const box = await pageBox(b);
    const read = readRchar(pid) - before;
    // A few 1 MiB ranges, not the whole file (the benchmark measures the 500-page one).
    const size = readFileSync(pdf).length;
    assert.ok(read < 3 * (1 << 20) && read < size / 2, `read ${read} of ${size} bytes`);

    const words = wordBoxes(pdf, 1);
    const quick = words.find((w) => w.text === "quick");
    const brown = words.find((w) => w.text === "brown");
    const k = box.width / PAGE_W;
    const midY = box.top + ((quick.yMin + quick.yMax) / 2) * k;
    await drag(b, { x: box.left + quick.xMin * k + 2, y: midY }, { x: box.left + brown.xMax * k - 2, y: midY });
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".pdf-selection-hint") !== null)));
    await b.keys(["e"]);

    const row = await waitFor(() =>
      sqlite(db, "SELECT id || '|' || title || '|' || content || '|' || locator FROM topics WHERE locator LIKE '%pdf-region%'"),
    );
    const [id, title, content, locatorText] = row.split("|");
    assert.equal(title, "quick brown");
    assert.equal(content, "quick brown");
    const locator = JSON.parse(locatorText);
    assert.deepEqual(Object.keys(locator), ["file", "page", "rect", "rects", "kind"]);
    assert.equal(locator.kind, "pdf-region");
    assert.equal(locator.page, 1);
    assert.match(locator.file, /^pdfs\/.+\.pdf$/);
    const near = (a, e, what) => assert.ok(Math.abs(a - e) <= 0.01, `${what}: ${a} vs ${e}`);
    near(locator.rect.x, quick.xMin / PAGE_W, "x");
    near(locator.rect.x + locator.rect.w, brown.xMax / PAGE_W, "right edge");
    near(locator.rect.y + locator.rect.h / 2, (quick.yMin + quick.yMax) / 2 / PAGE_H, "line centre");
    assert.equal(locator.rects.length, 1);
    assert.equal(sqlite(db, `SELECT count(*) FROM media WHERE owner_id = '${id}'`), "0");
    // The saved extract is drawn on its page.
    assert.ok(await waitFor(() => b.execute((x) => document.querySelector(`[data-extract-id="${x}"]`) !== null, id)));
  });

  it("a rectangle over the picture saves its crop and no text; a 4 px drag selects nothing", async () => {
    const b = app.browser;
    // The whole page on screen, so that the picture is in view.
    const wide = (await pageBox(b)).width;
    await b.keys(["f"]);
    const box = await waitFor(async () => {
      const now = await pageBox(b);
      return now.width < wide ? now : null;
    });
    const k = box.width / PAGE_W;
    const count = () => sqlite(db, "SELECT count(*) FROM topics");
    const topicsBefore = count();
    // A press on empty space starts a rectangle even in text mode.
    const inset = 10;
    await drag(
      b,
      { x: box.left + (PICTURE.x + inset) * k, y: box.top + (PICTURE.y + inset) * k },
      { x: box.left + (PICTURE.x + PICTURE.w - inset) * k, y: box.top + (PICTURE.y + PICTURE.h - inset) * k },
    );
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".pdf-selection-hint") !== null)));
    // Rectangles open the editor even in instant mode.
    await b.keys(["e"]);
    const title = await waitFor(() => b.execute(() => document.querySelector(".pdf-extract-editor input")?.value));
    assert.equal(title, "p.1 region");
    await b.keys(["Control", "Enter"]);
    const row = await waitFor(() =>
      sqlite(
        db,
        "SELECT t.content || '|' || m.owner_type || '|' || m.kind || '|' || m.path FROM topics t JOIN media m ON m.owner_id = t.id",
      ),
    );
    const [content, ownerType, kind, path] = row.split("|");
    assert.deepEqual([content, ownerType, kind], ["", "topic", "image"]);
    assert.match(path, /^images\/[0-9a-f-]{36}\.png$/);
    const png = readFileSync(join(dataHome, "com.quorvale.app", "media", path));
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    assert.ok(width * height <= 4_000_000 && width > 50 && height > 50, `${width}×${height}`);
    assert.equal(Number(count()), Number(topicsBefore) + 1);

    const midX = box.left + (PICTURE.x + 50) * k;
    const midY = box.top + (PICTURE.y + 50) * k;
    await drag(b, { x: midX, y: midY }, { x: midX + 4, y: midY + 4 });
    await sleep(200);
    assert.equal(await b.execute(() => document.querySelector(".pdf-selection-hint")), null);
    assert.equal(count(), String(Number(topicsBefore) + 1));
  });

  it("in review, a region pane cuts one child per selection however often e is pressed", async () => {
    const b = app.browser;
    await b.execute(() => window.__quorvaleAutomation.closeReader());
    const region = sqlite(db, "SELECT id FROM topics WHERE title = 'quick brown'");
    const now = Date.now();
    sqlite(db, `UPDATE topics SET due = ${now + 365 * DAY}; UPDATE items SET due = ${now + 365 * DAY}; UPDATE topics SET due = ${now - DAY} WHERE id = '${region}';`);
    await reopenStudy(b);
    await clickButton(b, "Start studying");
    const area = `.region-pane[data-topic-id='${region}'] textarea`;
    assert.ok(await waitFor(() => b.execute((s) => document.querySelector(s) !== null, area), 10000));
    assert.equal(await b.execute((s) => document.querySelector(s).value, area), "quick brown");
    await b.execute((s) => {
      const el = document.querySelector(s);
      el.focus();
      el.setSelectionRange(6, 11);
    }, area);
    await b.keys(["e"]);
    await b.keys(["e"]);
    const children = () => sqlite(db, `SELECT title || '|' || locator FROM topics WHERE parent_id = '${region}'`);
    assert.ok(await waitFor(() => children() !== ""));
    await sleep(500);
    const rows = children().split("\n");
    assert.equal(rows.length, 1, rows.join("\n"));
    const [title, locator] = rows[0].split("|");
    assert.equal(title, "brown");
    assert.deepEqual(Object.keys(JSON.parse(locator)), ["file", "page", "kind", "textStart", "textEnd"]);
    assert.equal(JSON.parse(locator).textStart, 6);
    // The new child is marked in the text.
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".region-mark-extract")?.textContent === "brown")));
  });

  it("a root locator past the end opens the last page", async () => {
    const b = app.browser;
    const source = sqlite(db, "SELECT id FROM sources WHERE type = 'pdf' LIMIT 1");
    sqlite(db, `UPDATE topics SET locator = json_set(locator, '$.page', 999) WHERE source_id = '${source}' AND is_root = 1`);
    assert.equal(await openReader(b, source), "ok");
    const shown = () => b.execute(() => Number(document.querySelector(".pdf-overlay")?.dataset.page ?? 0));
    assert.equal(await waitFor(async () => ((await shown()) === PAGES ? PAGES : null), 15000), PAGES);
    assert.equal(await b.execute(() => document.querySelector(".pdf-page-count")?.textContent), `${PAGES} / ${PAGES}`);
  });

  it("keeps the reading endpoint: forward on its own, back only by Set end, and Go end returns", async () => {
    const b = app.browser;
    const imported = await importSource(b, { type: "pdf", path: pdf });
    assert.ok(imported.id, imported.error);
    assert.equal(await openReader(b, imported.id), "ok");
    const shown = () => b.execute(() => Number(document.querySelector(".pdf-overlay")?.dataset.page ?? 0));
    const stored = () =>
      JSON.parse(sqlite(db, `SELECT locator FROM topics WHERE source_id = '${imported.id}' AND is_root = 1`));
    const turn = async (k, page) => {
      await b.keys([k]);
      assert.equal(await waitFor(async () => ((await shown()) === page ? page : null), 10000), page);
    };
    await waitFor(async () => (await shown()) === 1, 15000);
    // The review session below left the focus in its text area.
    await b.execute(() => document.activeElement?.blur());
    await turn("ArrowRight", 2);
    await turn("ArrowRight", 3);
    assert.equal(await waitFor(() => (stored().page === 3 ? 3 : null), 9000), 3);
    assert.deepEqual(Object.keys(stored()), ["file", "kind", "page", "pageYFrac", "scrollTop"]);
    await turn("ArrowLeft", 2);
    await sleep(6000);
    assert.equal(stored().page, 3, "going back never moves the endpoint back");
    await b.keys(["m"]);
    assert.equal(await waitFor(() => (stored().page === 2 ? 2 : null)), 2);
    const flash = (text) => waitFor(() => b.execute((t) => document.querySelector(".pdf-flash")?.textContent === t, text));
    assert.ok(await flash("Endpoint set"));
    await turn("ArrowRight", 3);
    await turn("ArrowRight", 4);
    await turn("g", 2);
    assert.ok(await flash("Endpoint opened"));
  });

  it("files that are not whole PDFs say so and write nothing", async () => {
    const b = app.browser;
    const truncated = join(work, "truncated.pdf");
    copyFileSync(pdf, truncated);
    truncateSync(truncated, 700);
    const notPdf = join(work, "notes.pdf");
    writeFileSync(notPdf, "just some words\n");
    const empty = join(work, "empty.pdf");
    writeFileSync(empty, "");
    for (const file of [truncated, notPdf, empty]) {
      const imported = await importSource(b, { type: "pdf", path: file });
      assert.ok(imported.id, imported.error);
      const topics = sqlite(db, "SELECT count(*) FROM topics");
      assert.equal(await openReader(b, imported.id), "ok");
      const message = await waitFor(() => b.execute(() => document.querySelector(".pdf-reader-message[role=alert]")?.textContent), 15000);
      assert.match(message, /^Could not load PDF: .+Check that the file still exists at the original path\.$/, file);
      assert.equal(sqlite(db, "SELECT count(*) FROM topics"), topics);
    }
  });

  it("a file deleted while open fails the pages not yet read, and writes nothing", async () => {
    const b = app.browser;
    const imported = await importSource(b, { type: "pdf", path: pdf });
    assert.ok(imported.id, imported.error);
    assert.equal(await openReader(b, imported.id), "ok");
    const shown = () => b.execute(() => Number(document.querySelector(".pdf-overlay")?.dataset.page ?? 0));
    await waitFor(async () => (await shown()) === 1, 15000);
    const stored = sqlite(db, `SELECT path FROM sources WHERE id = '${imported.id}'`);
    rmSync(join(dataHome, "com.quorvale.app", "media", stored));
    const topics = sqlite(db, "SELECT count(*) || '/' || max(modified) FROM topics");
    await b.execute(() => document.activeElement?.blur());
    // Far past the first ranges read.
    for (let i = 0; i < PAGES - 1; i++) await b.keys(["ArrowRight"]);
    const message = await waitFor(
      () => b.execute(() => document.querySelector(".pdf-scroll .pdf-reader-message[role=alert]")?.textContent),
      15000,
    );
    assert.match(message, /^Failed to render page \d+: .+/);
    assert.equal(sqlite(db, "SELECT count(*) || '/' || max(modified) FROM topics"), topics);
  });
});
