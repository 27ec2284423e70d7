// The Add area in the real window: a folder chosen in the system dialog and
// files dropped from another program are imported through the readers into
// the collection, the frame's undo takes each import back whole, and a file
// that is not what its extension says is refused at import.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { answerDialog, appWindowBox, dragTo, hasGtkPython, startDragSource } from "../lib/desktop.js";
import { makeFixture } from "../lib/fixtures.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

describe("Add area imports", () => {
  let app;
  let dataHome;
  let work;
  const b = () => app.browser;
  const db = (sql) => sqlite(collectionFile(dataHome), sql);

  const summaryText = () =>
    b().execute(() => document.querySelector(".add-summary")?.innerText ?? "");

  /** Waits for the import summary whose first line is `head`; returns all its text. */
  async function summaryReading(head) {
    const text = await waitFor(async () => {
      const t = await summaryText();
      return t.split("\n")[0] === head && t;
    }, 30000);
    assert.ok(
      text,
      `summary "${head}" (area reads: ${await b().execute(() => document.querySelector(".add-area")?.innerText)})`,
    );
    return text;
  }

  before(async () => {
    dataHome = ownDataHome();
    work = mkdtempSync(join(tmpdir(), "qv-e2e-add-"));
    const course = join(work, "Course");
    for (const name of ["lecture.mp4", "slides.pdf", "book.epub", "notes.md", "diagram.png", "talk.mp3", "page.html", "report.docx"]) {
      makeFixture(course, name);
    }
    app = await startInFrame(dataHome);
    await (await b().$("button.nav-tab*=Add")).click();
    assert.ok(await waitFor(() => b().execute(() => !!document.querySelector(".add-area"))));
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  const dropSkip = { skip: hasGtkPython ? false : "python3-gi with GTK 3 is not installed" };

  /** Drags `paths` from another program and drops them on the window. */
  async function drop(paths) {
    const source = await startDragSource(paths);
    try {
      const box = appWindowBox();
      await dragTo([[box.x + 300, box.y + 300], [box.x + 500, box.y + 400]], true);
    } finally {
      source.kill();
    }
  }

  it("imports a dropped folder through the readers and names the file no reader takes", dropSkip, async () => {
    await drop([join(work, "Course")]);
    const text = await summaryReading("Imported 7 · 1 unsupported");
    assert.match(text, /Unsupported: report\.docx/);
    assert.equal(
      db("SELECT type FROM sources ORDER BY type"),
      ["article", "audio", "book", "image", "markdown", "pdf", "video"].join("\n"),
    );
    assert.equal(db("SELECT title || ' ' || state FROM topics WHERE parent_id IS NULL"), "Course suspended");
  });

  it("puts three dropped files under one dated group", dropSkip, async () => {
    const dropped = ["c.png", "a.pdf", "b.md"].map((name) => makeFixture(join(work, "drop"), name));
    await drop(dropped);
    await summaryReading("Imported 3");
    const date = await b().execute(() => new Date().toLocaleDateString());
    const group = db(`SELECT id FROM topics WHERE parent_id IS NULL AND title = 'Imported ${date}'`);
    assert.ok(group, `a group topic "Imported ${date}"`);
    assert.equal(
      db(`SELECT title FROM topics WHERE parent_id = '${group}' ORDER BY sort_order`),
      ["c.png", "a.pdf", "b"].join("\n"),
    );
  });

  it("imports one file chosen in the dialog at the top level", async () => {
    const file = makeFixture(join(work, "chosen"), "Glaciers.pdf");
    await (await b().$("button*=Choose files")).click();
    await answerDialog("Choose files", [{ key: "ctrl+l" }, { type: file }, { key: "Return" }]);
    await summaryReading("Imported 1");
    assert.equal(
      db("SELECT count(*) FROM topics t JOIN sources s ON s.id = t.source_id WHERE t.parent_id IS NULL AND s.title = 'Glaciers.pdf'"),
      "1",
    );
  });

  it("undoes each import whole from the frame's undo", async () => {
    const imports = Number(db("SELECT count(*) FROM topics WHERE parent_id IS NULL"));
    assert.ok(imports >= 1);
    // Ctrl+Z outside any field reverses the newest import, then the ones before.
    await b().execute(() => document.activeElement?.blur());
    for (let i = 0; i < imports; i++) {
      const left = Number(db("SELECT count(*) FROM sources"));
      await b().keys(["Control", "z"]);
      assert.ok(await waitFor(() => Number(db("SELECT count(*) FROM sources")) < left, 8000), "an import was undone");
    }
    assert.equal(db("SELECT count(*) FROM sources"), "0");
    assert.equal(db("SELECT count(*) FROM topics"), "0");
  });

  it("imports a book through its reader's tile and asks about a second one", async () => {
    const book = makeFixture(join(work, "tile"), "Atlas.epub");
    const importThroughTile = async () => {
      await (await b().$("button.nav-tab*=Add")).click();
      await (await b().$("button.add-tile*=Book / EPUB")).click();
      await answerDialog("Open", [{ key: "ctrl+l" }, { type: book }, { key: "Return" }]);
    };
    const onStudy = () =>
      b().execute(() => /Study/.test(document.querySelector("button.nav-tab.active")?.textContent ?? ""));

    await importThroughTile();
    assert.ok(await waitFor(onStudy, 15000), "Study is shown after the import");
    assert.equal(db("SELECT type || ' ' || title FROM sources"), "book Moraines");

    await importThroughTile();
    const prompt = await b().$(".add-duplicate");
    await prompt.waitForDisplayed({ timeout: 15000 });
    await (await b().$("button=Keep both")).click();
    assert.ok(await waitFor(onStudy, 5000), "Keep both goes on to Study");
    assert.equal(db("SELECT count(*) FROM sources WHERE type = 'book'"), "2");
  });

  it("refuses a file named .pdf that is no PDF, at import and with a clear text", async () => {
    const garbage = join(work, "garbage", "Broken.pdf");
    mkdirSync(dirname(garbage), { recursive: true });
    writeFileSync(garbage, "<html>this was saved from a browser, not a PDF</html>\n");
    const before = db("SELECT count(*) FROM sources");
    await (await b().$("button.nav-tab*=Add")).click();
    await (await b().$("button.add-tile=PDF")).click();
    await answerDialog("Open", [{ key: "ctrl+l" }, { type: garbage }, { key: "Return" }]);
    const said = await waitFor(
      () => b().execute(() => document.querySelector(".add-section .add-error")?.textContent ?? ""),
      15000,
    );
    assert.equal(said, "“Broken.pdf” is not a PDF file: it has no PDF header. Nothing was imported.");
    assert.equal(db("SELECT count(*) FROM sources"), before, "nothing was saved");
  });
});
