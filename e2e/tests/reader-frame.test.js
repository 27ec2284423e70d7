// The reader frame in the real window, opened on a PDF source prepared with
// the sqlite3 tool: the panel with the extracts near the reading place, its
// key, the reader's own message for a file it cannot load, and deleting an extract whose
// nested extracts were never loaded, then undoing it.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { openReader } from "../lib/reader.js";

// Root on page 1, "Alpha" on page 3 (inside the default 12-page window);
// "Beta" (page 40) and "Gamma" (page 41) hang below Alpha and are outside it.
// A card with a tag and a review hangs below Beta.
const FIXTURE = `
INSERT INTO sources(id, type, title, path, created, modified) VALUES ('src', 'pdf', 'Atlas of Ice', 'pdfs/atlas.pdf', 10, 10);
INSERT INTO sources(id, type, title, created, modified) VALUES ('other', 'website', 'Elsewhere', 10, 10);
INSERT INTO topics(id, source_id, parent_id, title, content, locator, is_root, sort_order, due, created, modified) VALUES
  ('root', 'src', NULL, 'Atlas of Ice', '', '{"file":"pdfs/atlas.pdf","kind":"pdf-root","page":1}', 1, 1, 5, 11, 11),
  ('alpha', 'src', 'root', 'Alpha', 'glaciers', '{"file":"pdfs/atlas.pdf","page":3}', 0, 1, 6, 12, 13),
  ('beta', 'src', 'alpha', 'Beta', 'moraines', '{"file":"pdfs/atlas.pdf","page":40}', 0, 1, 7, 14, 15),
  ('gamma', 'src', 'beta', 'Gamma', 'eskers', '{"file":"pdfs/atlas.pdf","page":41}', 0, 2, 8, 16, 17),
  ('far', 'other', NULL, 'Far away', '', NULL, 0, 1, 9, 18, 18);
INSERT INTO topic_locator_index(topic_id, source_id, kind, time_start, time_end, page, order_index, anchor, created) VALUES
  ('root', 'src', 'pdf-root', NULL, NULL, 1, NULL, NULL, 11),
  ('alpha', 'src', 'page', NULL, NULL, 3, NULL, NULL, 12),
  ('beta', 'src', 'page', NULL, NULL, 40, NULL, NULL, 14),
  ('gamma', 'src', 'page', NULL, NULL, 41, NULL, NULL, 16);
INSERT INTO items(id, source_id, parent_id, fields, state, reps, stability, created, modified)
  VALUES ('card', 'src', 'beta', '{"kind":"basic","front":"Esker?","back":"A ridge"}', 'review', 3, 4.5, 20, 21);
INSERT INTO review_log(id, item_id, rating, state, review, duration) VALUES ('rev', 'card', 3, 'review', 22, 900);
INSERT INTO tags(id, name, created, modified) VALUES ('tag', 'ice', 1, 1);
INSERT INTO object_tags(tag_id, object_type, object_id) VALUES ('tag', 'item', 'card'), ('tag', 'topic', 'gamma');
`;

const DUMP = `
SELECT * FROM topics WHERE source_id = 'src' ORDER BY id;
SELECT * FROM topic_locator_index WHERE source_id = 'src' ORDER BY topic_id;
SELECT * FROM items ORDER BY id;
SELECT * FROM review_log ORDER BY id;
SELECT * FROM object_tags ORDER BY object_id;
`;

const treeLabels = (b) =>
  b.execute(() =>
    [...document.querySelectorAll(".reader-tree-root, .reader-tree-label")].map((e) => e.textContent),
  );

describe("reader frame", () => {
  let app;
  let dataHome;
  let db;
  before(async () => {
    dataHome = ownDataHome();
    const first = await startInFrame(dataHome);
    await first.stop();
    db = collectionFile(dataHome);
    sqlite(db, FIXTURE);
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("shows the extracts near the reading place, the reader's message and the panel key", async () => {
    const b = app.browser;
    // A topic of another source is no place to open this one: it opens at the root.
    assert.equal(await openReader(b, "src", { initialTopicId: "far" }), "ok");
    assert.deepEqual(await waitFor(async () => ((await treeLabels(b)).length === 2 ? treeLabels(b) : null)), [
      "Atlas of Ice",
      "Alpha",
    ]);
    await waitFor(() => b.execute(() => document.querySelector(".pdf-reader-message[role=alert]") !== null), 15000);
    const texts = await b.execute(() => ({
      stub: document.querySelector(".reader-stub, .pdf-reader-message[role=alert]")?.textContent,
      bar: document.querySelector(".reader-actionbar")?.textContent,
      head: document.querySelector(".reader-panel-head")?.textContent,
      selected: document.querySelector(".reader-tree-root.selected")?.textContent,
      toggle: document.querySelector(".reader-panel-toggle")?.getAttribute("title"),
    }));
    // The PDF itself was never stored: the reader says so inside the frame.
    assert.match(texts.stub, /^Could not load PDF: .+The program's own copy of this PDF could not be read/);
    assert.equal(texts.bar, "1 PDF extract marker loaded.");
    assert.equal(texts.head, "Contents1");
    assert.equal(texts.selected, "Atlas of Ice");
    assert.equal(texts.toggle, "Toggle the source Contents panel [[]");

    // Mixed-direction text: each block takes its own direction, math stays left-to-right.
    const bidi = await b.execute(() => {
      const box = document.createElement("div");
      box.className = "bidi-content";
      box.innerHTML = '<p>שלום world</p><span class="katex">x</span>';
      document.body.appendChild(box);
      const p = getComputedStyle(box.querySelector("p"));
      const math = getComputedStyle(box.querySelector(".katex"));
      const values = [p.unicodeBidi, p.textAlign, math.direction, math.unicodeBidi];
      box.remove();
      return values;
    });
    assert.deepEqual(bidi, ["plaintext", "start", "ltr", "isolate"]);

    await b.keys(["["]);
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".reader-panel") === null)));
    assert.equal(await b.execute(() => document.querySelector(".reader-panel-toggle")?.textContent), "❮ Show panel");
    await b.keys(["["]);
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".reader-panel") !== null)));
  });

  it("opened on a nested extract, lists its ancestors in front of the window", async () => {
    const b = app.browser;
    assert.equal(await openReader(b, "src", { initialTopicId: "gamma" }), "ok");
    const labels = await waitFor(async () => {
      const now = await treeLabels(b);
      return now.length === 4 ? now : null;
    });
    assert.deepEqual(labels, ["Atlas of Ice", "Alpha", "Beta", "Gamma"]);
    assert.equal(
      await b.execute(() => document.querySelector(".reader-tree-row.selected")?.textContent),
      "•Gammax",
    );
  });

  it("deletes an extract with nested extracts it never loaded, and undo brings back the same rows", async () => {
    const b = app.browser;
    const before = sqlite(db, DUMP);
    assert.equal(await openReader(b, "src"), "ok");
    // Beta and Gamma lie outside the window: the frame never loads them.
    assert.deepEqual(await waitFor(async () => ((await treeLabels(b)).length === 2 ? treeLabels(b) : null)), [
      "Atlas of Ice",
      "Alpha",
    ]);
    await b.execute(() => {
      const row = [...document.querySelectorAll(".reader-tree-row")].find((r) => r.textContent.includes("Alpha"));
      row.querySelector(".reader-tree-delete").click();
    });
    const question = await waitFor(() => b.execute(() => document.querySelector(".settings-confirm-box p")?.textContent));
    assert.equal(question, 'Delete "Alpha"?\n\nThis removes the extract, nested extracts, and cards under it.');
    await b.execute(() => [...document.querySelectorAll(".settings-confirm-box button")].find((x) => x.textContent === "Delete").click());

    const gone = () => sqlite(db, "SELECT count(*) FROM topics WHERE id IN ('alpha','beta','gamma'); SELECT count(*) FROM items; SELECT count(*) FROM review_log; SELECT count(*) FROM object_tags;");
    assert.ok(await waitFor(() => gone() === "0\n0\n0\n0"), "the extract, its nested extracts, the card and its rows are gone");
    assert.deepEqual(await waitFor(async () => ((await treeLabels(b)).length === 1 ? treeLabels(b) : null)), ["Atlas of Ice"]);
    assert.equal(await b.execute(() => document.querySelector(".reader-actionbar")?.textContent), "0 PDF extract markers loaded.");
    assert.match(await b.execute(() => document.querySelector(".app-undo-toast")?.textContent ?? ""), /^Delete "Alpha"Undo/);

    await b.execute(() => document.querySelector(".queue-undo-btn").click());
    assert.ok(await waitFor(() => sqlite(db, DUMP) === before), "the same rows are back");
    assert.ok(await waitFor(async () => (await treeLabels(b)).includes("Alpha")), "the tree shows the extract again");
  });
});
