// The article-extract pane in the real window: an HTML extract due for review
// opens in its sandboxed editor frame, a selection there pressed e twice
// becomes one child extract, the parent's note gets the mark, and what the
// frame sends back is stored clean.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { clickButton, DAY, insertRows, reopenStudy } from "../lib/study.js";
import { selectInTextSurface, textSurfaceState } from "../lib/textSurface.js";

/** A tab of the frame's navigation by its name. */
async function tab(b, name) {
  for (const el of await b.$$(".nav-tabs button.nav-tab")) if ((await el.getText()).trim() === name) return el;
  return null;
}

/** Shows a topic's detail pane in Contents, the tree read again first. */
async function showInContents(b, topicId) {
  await (await tab(b, "Add")).click();
  await (await tab(b, "Contents")).click();
  const row = await waitFor(async () => {
    const el = await b.$(`[data-node-key="topic:${topicId}"] .contents-label, [data-node-key="topic:${topicId}"]`);
    return (await el.isExisting()) && el;
  }, 10000);
  await row.click();
}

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

  it("shows an image region cropped, cuts from its text and sends the region to occlusion", async () => {
    const b = app.browser;
    const now = Date.now();
    const picture = join(dataHome, "wide.png");
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=200x100", "-frames:v", "1", "-y", picture]);
    sqlite(db, `UPDATE topics SET due = ${now + 365 * DAY}`);
    // Leave the session the first test started.
    await b.execute(() => [...document.querySelectorAll("button")].find((x) => x.textContent.includes("Done reviewing"))?.click());
    insertRows(db, "sources", [{ id: "img", type: "image", title: "Chart", path: picture, created: now, modified: now }]);
    insertRows(db, "topics", [
      {
        id: "reg",
        source_id: "img",
        title: "Legend",
        content: "Blue bars show rainfall",
        locator: JSON.stringify({ kind: "image-region", x: 0.5, y: 0, w: 0.5, h: 0.5 }),
        due: now - DAY,
        created: now - 5 * DAY,
        modified: now - 5 * DAY,
      },
    ]);
    await reopenStudy(b);
    await clickButton(b, "Start studying");
    const pane = ".region-pane[data-topic-id='reg']";
    assert.ok(await waitFor(() => b.execute((p) => document.querySelector(`${p} .image-region-crop img`)?.complete, pane), 10000));
    // The crop box takes the region's shape: 100 × 50 pixels of the picture.
    const ratio = await b.execute((p) => {
      const r = document.querySelector(`${p} .image-region-crop`).getBoundingClientRect();
      return r.width / r.height;
    }, pane);
    assert.ok(Math.abs(ratio - 2) < 0.05, String(ratio));
    await b.execute(() => {
      window.__occluded = [];
      window.addEventListener("quorvale:occlude", (e) => window.__occluded.push(e.detail), { once: true });
    });
    await b.execute((p) => [...document.querySelectorAll(`${p} button`)].find((x) => x.textContent === "Occlude region").click(), pane);
    const sent = await waitFor(() => b.execute(() => window.__occluded[0] ?? null));
    assert.equal(sent.sourceId, "img");
    const size = await b.executeAsync((url, done) => {
      const i = new Image();
      i.onload = () => done([i.naturalWidth, i.naturalHeight]);
      i.src = url;
    }, sent.dataUrl);
    assert.deepEqual(size, [100, 50]);
    // The frame opens the occlusion editor on the region; it is closed again here.
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".occlusion-modal") !== null), 5000));
    await b.execute(() => [...document.querySelectorAll(".occlusion-footer button")].find((x) => x.textContent === "Cancel").click());
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".occlusion-modal") === null), 3000));

    await b.execute((p) => {
      const el = document.querySelector(`${p} textarea`);
      el.focus();
      el.setSelectionRange(5, 9);
    }, pane);
    await b.keys(["e"]);
    const child = await waitFor(() => sqlite(db, "SELECT title || '|' || locator FROM topics WHERE parent_id = 'reg'"));
    const [title, locator] = child.split("|");
    assert.equal(title, "bars");
    assert.deepEqual(JSON.parse(locator), { kind: "image-region", x: 0.5, y: 0, w: 0.5, h: 0.5, textStart: 5, textEnd: 9 });
  });

  it("in Contents, the region pane shows in the detail pane with its buttons in the action bar", async () => {
    const b = app.browser;
    await b.execute(() => [...document.querySelectorAll("button")].find((x) => x.textContent.includes("Done reviewing"))?.click());
    await showInContents(b, "reg");
    const area = ".contents-detail .region-pane textarea";
    assert.ok(await waitFor(() => b.execute((s) => document.querySelector(s) !== null, area), 10000));
    const bar = await b.execute(() => [...document.querySelectorAll(".contents-detail-actions button")].map((x) => x.textContent));
    assert.ok(bar.includes("Occlude region") && bar.includes("Extract"), bar.join(", "));
    await b.execute((s) => {
      const el = document.querySelector(s);
      el.focus();
      el.setSelectionRange(0, 4);
    }, area);
    await b.keys(["e"]);
    const child = await waitFor(() => sqlite(db, "SELECT title || '|' || sort_order FROM topics WHERE parent_id = 'reg' AND title = 'Blue'"));
    assert.match(child, /^Blue\|-?\d/);
  });
  it("an HTML extract shows its formulas rendered and its YouTube video as a player over the frame, and its title is edited in place", async () => {
    const b = app.browser;
    const now = Date.now();
    insertRows(db, "sources", [{ id: "phys", type: "article", title: "Physics", url: "https://example.org/phys", created: now, modified: now }]);
    const content =
      '<p>Energy $E=mc^2$ here</p><iframe src="https://www.youtube.com/embed/dQw4w9WgXcQ" title="Talk" width="560" height="315"></iframe>';
    insertRows(db, "topics", [
      {
        id: "mx",
        source_id: "phys",
        title: "Energy",
        content,
        locator: JSON.stringify({ kind: "article-extract", eid: "mx", originUrl: "https://example.org/phys" }),
        due: now + 365 * DAY,
        created: now,
        modified: now,
      },
    ]);
    await showInContents(b, "mx");
    const pane = ".contents-detail .article-extract-pane[data-topic-id='mx']";
    const frame = await waitFor(async () => {
      const el = await b.$(`${pane} iframe.article-extract-frame`);
      return (await el.isExisting()) && el;
    }, 10000);

    // The player is the app's stream player in its plain-embed mode, placed over the placeholder.
    const player = await waitFor(
      () =>
        b.execute((p) => {
          const el = document.querySelector(`${p} .article-youtube-layer iframe.article-youtube-player`);
          if (!el) return null;
          const r = el.getBoundingClientRect();
          return { src: el.getAttribute("src"), title: el.title, width: r.width, height: r.height };
        }, pane),
      10000,
    );
    assert.match(player.src, /[?&]id=dQw4w9WgXcQ/);
    assert.match(player.src, /[?&]embed=1/);
    assert.equal(player.title, "Talk");
    assert.ok(player.width >= 8 && player.height >= 8, JSON.stringify(player));

    await b.switchFrame(frame);
    try {
      const math = await waitFor(() =>
        b.execute(() => {
          const el = document.querySelector("[data-quor-math]");
          return el && { source: el.getAttribute("data-quor-math"), katex: el.querySelector(".katex") !== null, editable: el.getAttribute("contenteditable") };
        }),
      );
      assert.deepEqual(math, { source: "$E=mc^2$", katex: true, editable: "false" });
    } finally {
      await b.switchFrame(null);
    }

    await b.execute((p) => document.querySelector(`${p} button.pane-title`).click(), pane);
    assert.ok(await waitFor(() => b.execute(() => document.activeElement?.classList.contains("pane-title-field"))));
    await b.execute(() => document.activeElement.select());
    // One key at a time: the driver drops repeated keys sent in one burst.
    for (const key of [..."Mass and energy", "Enter"]) await b.keys([key]);
    const saved = await waitFor(() => {
      const r = sqlite(db, "SELECT title || '|' || content FROM topics WHERE id = 'mx'");
      return r.startsWith("Mass and energy|") ? r : null;
    });
    // The content saved beside the title is the note as stored: formulas as their source, no KaTeX markup.
    assert.match(saved, /\$E=mc\^2\$/);
    assert.doesNotMatch(saved, /katex|contenteditable/);
    assert.equal(await b.execute((p) => document.querySelector(`${p} button.pane-title`)?.textContent, pane), "Mass and energy");
  });

  it("a text extract reads as rendered Markdown with its marks, cuts with the article keys and is edited in the note editor", async () => {
    const b = app.browser;
    const now = Date.now();
    const later = now + 365 * DAY;
    const note = "Glacial **till** holds $x^2$ stones and sand.";
    insertRows(db, "topics", [
      {
        id: "tx",
        source_id: "src",
        title: "Till",
        content: note,
        locator: JSON.stringify({ kind: "article-extract", eid: "tx", originUrl: "https://example.org/ice" }),
        due: later,
        created: now,
        modified: now,
      },
    ]);
    insertRows(db, "topics", [{ id: "st", source_id: "src", parent_id: "tx", title: "stones", content: "stones", due: later, created: now, modified: now }]);
    await showInContents(b, "tx");
    const pane = ".contents-detail .article-extract-pane[data-topic-id='tx']";
    const surface = `${pane} .article-extract-text`;
    const state = await waitFor(async () => {
      const s = await textSurfaceState(b, surface);
      return s && Object.keys(s.marks).length > 0 ? s : null;
    }, 10000);
    assert.equal(state.text.trim(), "Glacial till holds $x^2$ stones and sand.");
    assert.deepEqual(state.marks, { st: "stones" });
    const shown = await b.execute((s) => ({ bold: document.querySelector(`${s} strong`)?.textContent, math: !!document.querySelector(`${s} .katex`) }), surface);
    assert.deepEqual(shown, { bold: "till", math: true });

    assert.equal(await selectInTextSurface(b, surface, "sand"), "sand");
    await sleep(100);
    await b.keys("e");
    await b.keys("e");
    const children = () => sqlite(db, "SELECT content || '|' || locator FROM topics WHERE parent_id = 'tx' AND id <> 'st'");
    assert.ok(await waitFor(() => children() !== ""));
    await sleep(2500);
    const rows = children().split("\n");
    assert.equal(rows.length, 1, rows.join("\n"));
    const [content, locatorText] = rows[0].split("|");
    assert.equal(content, "sand");
    const locator = JSON.parse(locatorText);
    assert.deepEqual(
      [locator.kind, locator.parentEid, locator.originUrl, locator.textStart, locator.textEnd],
      ["article-extract", "tx", "https://example.org/ice", 36, 40],
    );

    const paneButton = (label) =>
      b.execute((l) => [...document.querySelectorAll(".region-pane-actions button")].find((x) => x.textContent === l)?.click() ?? false, label);
    await paneButton("Edit");
    const editor = await waitFor(async () => {
      const el = await b.$(`${pane} .cm-content`);
      return (await el.isExisting()) && el;
    }, 5000);
    assert.equal(await editor.getText(), note);
    await editor.click();
    await b.keys(["Control", "End"]);
    await b.keys(["!"]);
    await paneButton("Done");
    assert.ok(await waitFor(() => sqlite(db, "SELECT content FROM topics WHERE id = 'tx'") === `${note}!`, 5000));
    assert.ok(await waitFor(() => b.execute((s) => document.querySelector(`${s} strong`)?.textContent === "till", surface), 5000));
  });
});
