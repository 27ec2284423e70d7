// An Anki package in the real window: chosen in the Add area's file dialog,
// previewed, imported into the collection and taken back by the frame's undo.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { appBinary, waitFor } from "../lib/app.js";
import { answerDialog } from "../lib/desktop.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

// The package writer of the host's test tree, built beside the program.
function writePackage(folder) {
  const models = {
    10: {
      name: "Basic",
      type: 0,
      flds: [
        { name: "Front", ord: 0 },
        { name: "Back", ord: 1 },
      ],
      tmpls: [{ qfmt: "{{Front}}", afmt: "{{FrontSide}}<hr id=answer>{{Back}}" }],
    },
  };
  const decks = { 1: { name: "Default" }, 2: { name: "Geo::Rivers" } };
  const q = (s) => `'${s.replace(/'/g, "''")}'`;
  const spec = {
    format: "modern",
    sql: [
      "CREATE TABLE col (id INTEGER PRIMARY KEY, crt INTEGER, models TEXT, decks TEXT)",
      `INSERT INTO col VALUES (1, 1600000000, ${q(JSON.stringify(models))}, ${q(JSON.stringify(decks))})`,
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, mid INTEGER, flds TEXT, tags TEXT)",
      "CREATE TABLE cards (id INTEGER PRIMARY KEY, nid INTEGER, did INTEGER, ord INTEGER, type INTEGER, queue INTEGER, due INTEGER, ivl INTEGER, reps INTEGER, lapses INTEGER)",
      `INSERT INTO notes VALUES (1, 10, ${q('Longest river?\u001fThe Nile <img src="nile.png">')}, 'geo')`,
      "INSERT INTO notes VALUES (2, 10, 'Source of the Rhine?' || char(31) || 'The Alps', 'geo')",
      "INSERT INTO cards VALUES (1, 1, 2, 0, 2, 2, 30, 10, 3, 0), (2, 2, 2, 0, 0, 0, 0, 0, 0, 0)",
    ],
    media: [{ name: "nile.png", text: "PNG bytes", zstd: true }],
  };
  const specPath = join(folder, "spec.json");
  writeFileSync(specPath, JSON.stringify(spec));
  const out = join(folder, "World Rivers.apkg");
  execFileSync(join(dirname(appBinary()), "quorvale-apkg-writer"), [specPath, out]);
  return out;
}

describe("Anki package import", () => {
  let app;
  let dataHome;
  let work;
  const b = () => app.browser;
  const db = (sql) => sqlite(collectionFile(dataHome), sql);
  const panelText = () => b().execute(() => document.querySelector(".anki-import")?.innerText ?? "");

  before(async () => {
    dataHome = ownDataHome();
    work = mkdtempSync(join(tmpdir(), "qv-e2e-anki-"));
    app = await startInFrame(dataHome);
    await (await b().$("button.nav-tab*=Add")).click();
    assert.ok(await waitFor(() => b().execute(() => !!document.querySelector(".add-area"))));
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  it("previews a chosen package, imports it and undoes it", async () => {
    const pkg = writePackage(work);
    await (await b().$("button.add-tile*=Anki deck (.apkg)")).click();
    await (await b().$("button*=Choose .apkg file…")).click();
    await answerDialog("Open", [{ key: "ctrl+l" }, { type: pkg }, { key: "Return" }]);

    const preview = await waitFor(async () => {
      const t = await panelText();
      return t.includes("2 notes · 2 cards · 1 media files") && t;
    }, 15000);
    assert.ok(preview, `the preview (panel reads: ${await panelText()})`);
    assert.match(preview, /Decks: Default · Geo\/Rivers/);
    assert.equal(await (await b().$(".anki-import input:not([type])")).getValue(), "World Rivers");

    await (await b().$("button*=Import deck ▶")).click();
    const result = await waitFor(async () => {
      const t = await panelText();
      return t.includes("Imported 2 cards · 1 media files into “World Rivers” — they're in your queue now.") && t;
    }, 20000);
    assert.ok(result, `the result (panel reads: ${await panelText()})`);
    assert.match(result, /Changed your mind\? Press Ctrl\+Z to undo this import\./);

    assert.equal(db("SELECT title || ' ' || state FROM topics WHERE parent_id IS NULL"), "World Rivers suspended");
    // The deck "Geo::Rivers" as a folder inside a folder, below the container.
    assert.equal(
      db("SELECT p.title || '/' || c.title FROM topics c JOIN topics p ON p.id = c.parent_id WHERE p.parent_id IS NOT NULL"),
      "Geo/Rivers",
    );
    const nile = JSON.parse(db("SELECT fields FROM items WHERE fields LIKE '%Nile%'"));
    assert.equal(nile.front, "Longest river?");
    assert.match(nile.back, /^The Nile\n!\[\]\(media:anki\/\d+\/nile\.png\)$/);
    assert.equal(db("SELECT state FROM items WHERE fields LIKE '%Nile%'"), "review");

    await b().execute(() => document.activeElement?.blur());
    await b().keys(["Control", "z"]);
    assert.ok(await waitFor(() => db("SELECT count(*) FROM items") === "0", 8000), "the import was undone");
    assert.equal(db("SELECT count(*) FROM topics"), "0");
  });
});
