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
import { drag, pageBox } from "../lib/pdfPage.js";
import { programPid } from "../lib/process.js";
import { importSource, openReader } from "../lib/reader.js";
import { clickButton, DAY, reopenStudy } from "../lib/study.js";

// 40 pages of about 100 KB each: big enough that reading it whole would show.
const PAGES = 40;

/**
 * Whether the page has loaded the PDF reader's code (which carries pdf.js with
 * it): loading it adds the reader's stylesheet to the document's head.
 */
const pdfReaderLoaded = (b) =>
  b.execute(() =>
    [...document.querySelectorAll("link[href]")].some((l) => /\/PdfReader-[^/]*\.css$/.test(l.href)),
  );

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
    // A collection without PDFs does not load the reader's code while idle after the start.
    await sleep(4000);
    assert.equal(await pdfReaderLoaded(app.browser), false);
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
    assert.ok(
      await b.execute(() => document.querySelector(".pdf-extract-editor .note-markdown-editor") !== null),
      "the note is written in the Markdown note editor",
    );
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

  it("closed a moment after scrolling, reopens at the same place", async () => {
    const b = app.browser;
    const imported = await importSource(b, { type: "pdf", path: pdf });
    assert.ok(imported.id, imported.error);
    assert.equal(await openReader(b, imported.id), "ok");
    const range = () =>
      b.execute(() => {
        const el = document.querySelector(".pdf-scroll");
        return el && document.querySelector(".pdf-overlay")?.dataset.page === "1" ? el.scrollHeight - el.clientHeight : 0;
      });
    await waitFor(() => b.execute(() => document.querySelector(".pdf-overlay")?.dataset.page === "1"), 15000);
    // Zoomed in (which also fits the width), the page is taller than the pane whatever an earlier test chose.
    await b.execute(() => document.activeElement?.blur());
    for (const _ of [1, 2, 3]) await b.keys(["="]);
    // The zoom is remembered, so that the reopened reader scrolls the same way.
    assert.ok(
      await waitFor(() => sqlite(db, "SELECT value FROM local_settings WHERE key = 'pdf_default_fit'") === "width", 5000),
      "the width fit is remembered",
    );
    const span = await waitFor(async () => ((await range()) > 100 ? range() : null), 15000);
    assert.ok(span, "the page is taller than the pane");
    await b.execute((y) => {
      document.querySelector(".pdf-scroll").scrollTop = y;
    }, Math.round(span * 0.6));
    await sleep(300);
    await b.execute(() => window.__quorvaleAutomation.closeReader());
    const stored = await waitFor(() => {
      const root = JSON.parse(sqlite(db, `SELECT locator FROM topics WHERE source_id = '${imported.id}' AND is_root = 1`));
      return root.scrollTop > 0 ? root : null;
    }, 5000);
    assert.ok(stored, "closing saved the scrolled place");
    assert.ok(Math.abs(stored.pageYFrac - 0.6) < 0.02, `pageYFrac ${stored.pageYFrac}`);

    assert.equal(await openReader(b, imported.id), "ok");
    // The place is kept as a fraction of the page's scroll range, which survives a change of zoom.
    const back = await waitFor(async () => {
      const frac = await b.execute(() => {
        const el = document.querySelector(".pdf-scroll");
        return el && el.scrollTop > 0 ? el.scrollTop / (el.scrollHeight - el.clientHeight) : null;
      });
      return frac;
    }, 15000);
    assert.ok(back !== null && Math.abs(back - stored.pageYFrac) < 0.02, `reopened at ${back}, saved ${stored.pageYFrac}`);
    await b.execute(() => window.__quorvaleAutomation.closeReader());
  });

  let editorSource;
  it("the floating extract editor moves, resizes and remembers its place only while locked", async () => {
    const b = app.browser;
    const imported = await importSource(b, { type: "pdf", path: pdf });
    assert.ok(imported.id, imported.error);
    editorSource = imported.id;
    assert.equal(await openReader(b, imported.id), "ok");
    const box = await pageBox(b);
    await b.execute(() => document.activeElement?.blur());
    const words = wordBoxes(pdf, 1);
    const quick = words.find((w) => w.text === "quick");
    const k = box.width / PAGE_W;
    const midY = box.top + ((quick.yMin + quick.yMax) / 2) * k;
    const select = async () => {
      await drag(b, { x: box.left + quick.xMin * k + 2, y: midY }, { x: box.left + quick.xMax * k - 2, y: midY });
      assert.ok(await waitFor(() => b.execute(() => document.querySelector(".pdf-selection-hint") !== null)));
    };
    const editor = () =>
      b.execute(() => {
        const el = document.querySelector(".pdf-extract-floating");
        const reader = document.querySelector(".pdf-reader");
        if (!el || !reader) return null;
        const r = el.getBoundingClientRect();
        const o = reader.getBoundingClientRect();
        return {
          left: r.left - o.left,
          top: r.top - o.top,
          width: r.width,
          height: r.height,
          boxW: reader.clientWidth,
          boxH: reader.clientHeight,
          lock: el.querySelector(".pdf-extract-lock").textContent,
          head: (() => {
            const h = el.querySelector(".pdf-extract-head-label").getBoundingClientRect();
            return { x: h.left + h.width / 2, y: h.top + h.height / 2 };
          })(),
          corner: (() => {
            const c = el.querySelector(".pdf-extract-resize").getBoundingClientRect();
            return { x: c.left + c.width / 2, y: c.top + c.height / 2 };
          })(),
        };
      });
    const stored = () => {
      const text = sqlite(db, "SELECT value FROM local_settings WHERE key = 'pdf_extract_editor_layout'");
      return text ? JSON.parse(text) : null;
    };
    const near = (a, e, what) => assert.ok(Math.abs(a - e) <= 2, `${what}: ${a} vs ${e}`);

    await select();
    await b.keys(["Shift", "E"]);
    const first = await waitFor(editor);
    assert.equal(first.lock, "Locked position");
    // Nothing stored yet: the default fractions of the reader's box.
    const firstWidth = Math.max(380, 0.34 * first.boxW);
    near(first.width, firstWidth, "default width");
    near(first.left, Math.min(0.62 * first.boxW, first.boxW - firstWidth - 8), "default left");

    await drag(b, first.head, { x: first.head.x - 200, y: first.head.y + 40 });
    await drag(b, (await editor()).corner, { x: (await editor()).corner.x + 60, y: (await editor()).corner.y + 50 });
    const moved = await editor();
    near(moved.left, first.left - 200, "moved left");
    near(moved.top, first.top + 40, "moved top");
    near(moved.width, first.width + 60, "resized width");
    const layout = await waitFor(() => {
      const l = stored();
      return l && Math.abs(l.w * moved.boxW - moved.width) <= 2 ? l : null;
    });
    assert.deepEqual(Object.keys(layout), ["pinned", "x", "y", "w", "h"]);
    assert.equal(layout.pinned, true);
    near(layout.x * moved.boxW, moved.left, "stored x");
    near(layout.h * moved.boxH, moved.height, "stored h");

    // Opened again: the stored place.
    await b.keys(["Escape"]);
    await select();
    await b.keys(["Shift", "E"]);
    const again = await waitFor(editor);
    near(again.left, moved.left, "reopened left");
    near(again.width, moved.width, "reopened width");

    // Unlocked: moving no longer stores, and the next editor opens at the default place.
    await b.execute(() => document.querySelector(".pdf-extract-lock").click());
    assert.equal(await waitFor(() => stored()?.pinned === false), true);
    assert.equal((await editor()).lock, "Lock position");
    const unpinned = stored();
    await drag(b, (await editor()).head, { x: (await editor()).head.x - 50, y: (await editor()).head.y });
    await sleep(300);
    assert.deepEqual(stored(), unpinned);
    await b.keys(["Escape"]);
    await select();
    await b.keys(["Shift", "E"]);
    const loose = await waitFor(editor);
    const width = Math.min(560, Math.max(380, loose.boxW - 24));
    near(loose.width, width, "default width");
    near(loose.left, loose.boxW - 16 - width, "16 px from the right");
    near(loose.top, 48, "48 px from the top");
    await b.keys(["Escape"]);
  });

  it("bookmarks a page, and the bookmarks menu jumps to it, renames and deletes it", async () => {
    const b = app.browser;
    const source = editorSource;
    const shown = () => b.execute(() => Number(document.querySelector(".pdf-overlay")?.dataset.page ?? 0));
    const at = (page) => waitFor(async () => ((await shown()) === page ? page : null), 10000);
    await b.execute(() => document.activeElement?.blur());
    await b.keys(["ArrowRight"]);
    await at(2);
    // From the menu (b is the review session's bury key, and this window's review is still running).
    const toggleMenu = () => b.execute(() => document.querySelector(".pdf-toolbar .bookmarks-button").click());
    await toggleMenu();
    assert.equal(
      await waitFor(() => b.execute(() => document.querySelector(".bookmarks-add")?.textContent)),
      "+ Bookmark p.2 b",
    );
    await b.execute(() => document.querySelector(".bookmarks-add").click());
    const rows = () => sqlite(db, `SELECT title || '|' || locator FROM bookmarks WHERE source_id = '${source}'`);
    assert.equal(await waitFor(rows), 'p.2|{"kind":"pdf-page","page":2}');
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".pdf-flash")?.textContent === "🔖 Bookmarked")));
    assert.equal(await b.execute(() => document.querySelector(".pdf-toolbar .bookmarks-button").textContent), "🔖 1 ▾");
    await toggleMenu(); // closed
    await b.keys(["ArrowRight"]);
    await b.keys(["ArrowRight"]);
    await at(4);

    await toggleMenu();
    const menu = await waitFor(() => b.execute(() => [...document.querySelectorAll(".bookmarks-jump")].map((x) => x.textContent)));
    assert.deepEqual(menu, ["p.2"]);
    await b.execute(() => document.querySelector(".bookmarks-edit").click());
    assert.ok(await waitFor(() => b.execute(() => document.activeElement?.classList.contains("bookmarks-rename"))));
    await b.execute(() => document.activeElement.select());
    await b.keys([..."Chapter two", "Enter"]);
    assert.equal(await waitFor(() => (rows().startsWith("Chapter two|") ? "ok" : null)), "ok");
    await b.execute(() => document.querySelector(".bookmarks-jump").click());
    assert.equal(await at(2), 2);

    await toggleMenu();
    await waitFor(() => b.execute(() => document.querySelector(".bookmarks-delete") !== null));
    await b.execute(() => document.querySelector(".bookmarks-delete").click());
    assert.equal(await waitFor(() => (rows() === "" ? "gone" : null)), "gone");
    assert.equal(await b.execute(() => document.querySelectorAll(".bookmarks-jump").length), 0);
  });

  it("files that are not whole PDFs say so and write nothing", async () => {
    const b = app.browser;
    // Files without a PDF header are refused at import, saving nothing.
    const notPdf = join(work, "notes.pdf");
    writeFileSync(notPdf, "just some words\n");
    const empty = join(work, "empty.pdf");
    writeFileSync(empty, "");
    for (const [file, name] of [[notPdf, "notes.pdf"], [empty, "empty.pdf"]]) {
      const sources = sqlite(db, "SELECT count(*) FROM sources");
      const refusal = await importSource(b, { type: "pdf", path: file }).then(
        (r) => r.error,
        (e) => e.name,
      );
      assert.equal(refusal, `“${name}” is not a PDF file: it has no PDF header. Nothing was imported.`);
      assert.equal(sqlite(db, "SELECT count(*) FROM sources"), sources);
    }
    // A damaged PDF is the program's own copy once imported: no original path to check.
    const truncated = join(work, "truncated.pdf");
    copyFileSync(pdf, truncated);
    truncateSync(truncated, 700);
    const imported = await importSource(b, { type: "pdf", path: truncated });
    assert.ok(imported.id, imported.error);
    const topics = sqlite(db, "SELECT count(*) FROM topics");
    assert.equal(await openReader(b, imported.id), "ok");
    const message = await waitFor(() => b.execute(() => document.querySelector(".pdf-reader-message[role=alert]")?.textContent), 15000);
    assert.match(message, /^Could not load PDF: .+The program's own copy of this PDF could not be read/);
    assert.doesNotMatch(message, /original path/);
    assert.equal(sqlite(db, "SELECT count(*) FROM topics"), topics);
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

  it("after a start on a collection holding a PDF, the reader's code loads while idle", async () => {
    await app.stop();
    app = await startInFrame(dataHome);
    assert.ok(await waitFor(() => pdfReaderLoaded(app.browser), 15000));
  });
});
