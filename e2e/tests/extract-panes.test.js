// The article-extract pane in the real window: an HTML extract due for review
// opens in its sandboxed editor frame, a selection there pressed e twice
// becomes one child extract, the parent's note gets the mark, and what the
// frame sends back is stored clean.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { clickButton, DAY, insertRows, reopenStudy } from "../lib/study.js";

describe("article-extract pane", () => {
  let app;
  let dataHome;
  let db;
  before(async () => {
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    db = collectionFile(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("cuts one child per selection and stores the marked note clean", async () => {
    const b = app.browser;
    const now = Date.now();
    insertRows(db, "sources", [{ id: "src", type: "article", title: "Glaciers", url: "https://example.org/ice", created: now, modified: now }]);
    insertRows(db, "topics", [
      {
        id: "ex",
        source_id: "src",
        title: "Moraines",
        content: "<p>Moraines are ridges of debris left by glaciers.</p>",
        locator: JSON.stringify({ kind: "article-extract", eid: "ex", originUrl: "https://example.org/ice" }),
        due: now - DAY,
        created: now - 5 * DAY,
        modified: now - 5 * DAY,
      },
    ]);
    await reopenStudy(b);
    await clickButton(b, "Start studying");
    const frame = await waitFor(async () => {
      const el = await b.$(".article-extract-pane iframe");
      return (await el.isExisting()) && el;
    }, 10000);
    assert.equal(await frame.getAttribute("sandbox"), "allow-scripts");
    await sleep(500);
    await b.switchFrame(frame);
    try {
      assert.equal(await b.execute(() => document.body.getAttribute("contenteditable")), "true");
      await b.execute(() => {
        const text = document.querySelector("p").firstChild;
        const range = document.createRange();
        range.setStart(text, 13);
        range.setEnd(text, 19);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      });
      await b.keys(["e"]);
      await b.keys(["e"]);
    } finally {
      await b.switchFrame(null);
    }
    const children = () => sqlite(db, "SELECT title || '|' || content || '|' || locator FROM topics WHERE parent_id = 'ex'");
    assert.ok(await waitFor(() => children() !== ""));
    await sleep(2500);
    const rows = children().split("\n");
    assert.equal(rows.length, 1, rows.join("\n"));
    const [title, content, locatorText] = rows[0].split("|");
    assert.deepEqual([title, content], ["ridges", "ridges"]);
    const locator = JSON.parse(locatorText);
    assert.deepEqual(
      { kind: locator.kind, parentEid: locator.parentEid, originUrl: locator.originUrl },
      { kind: "article-extract", parentEid: "ex", originUrl: "https://example.org/ice" },
    );
    const childId = locator.eid;
    const note = await waitFor(() => {
      const c = sqlite(db, "SELECT content FROM topics WHERE id = 'ex'");
      return c.includes("bw-extract") ? c : null;
    });
    assert.ok(note.includes(`<mark class="bw-extract" data-eid="${childId}">ridges</mark>`), note);
    assert.doesNotMatch(note, /contenteditable|<script/);
  });
});
