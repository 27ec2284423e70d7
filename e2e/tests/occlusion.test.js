// The occlusion editor in the real window, opened from the image reader:
// three boxes in groups 0, 0 and 2 (hide-all) make two cards on one PNG with
// the media row on the first card; a trigger that fails the second insert
// leaves no row behind, and the retry writes exactly one set on the same picture;
// a picture pasted while the card editor is open is the card editor's alone.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { answerDialog } from "../lib/desktop.js";
import { collectionFile, ownDataHome, pointer, sqlite, startInFrame, windowId } from "../lib/frame.js";
import { ffmpegImage } from "../lib/imageFixtures.js";
import { importSource, openReader } from "../lib/reader.js";

const frameBox = (b) =>
  b.execute(() => {
    const r = document.querySelector(".occlusion-frame")?.getBoundingClientRect();
    return r ? { x: r.left, y: r.top, width: r.width, height: r.height } : null;
  });

async function drawBox(b, from, to) {
  const f = await frameBox(b);
  const wid = windowId();
  pointer.moveTo(wid, Math.round(f.x + from[0] * f.width), Math.round(f.y + from[1] * f.height));
  pointer.down();
  pointer.moveTo(wid, Math.round(f.x + to[0] * f.width), Math.round(f.y + to[1] * f.height));
  await sleep(50);
  pointer.up();
  await sleep(50);
}

async function clickBox(b, index) {
  const c = await b.execute((i) => {
    const r = document.querySelectorAll(".occlusion-edit-box")[i]?.getBoundingClientRect();
    return r ? { x: Math.round(r.left + 4), y: Math.round(r.top + r.height - 4) } : null;
  }, index);
  const wid = windowId();
  pointer.moveTo(wid, c.x, c.y);
  pointer.down();
  pointer.up();
  await sleep(50);
}

describe("image occlusion", () => {
  let app;
  let dataHome;
  let dir;
  let db;
  let sourceId;
  const studyBadge = () =>
    app.browser.execute(() => {
      const tab = [...document.querySelectorAll("button.nav-tab")].find((t) => /Study/.test(t.textContent));
      return Number(tab?.querySelector(".badge")?.textContent ?? 0);
    });
  const images = () => readdirSync(join(dataHome, "com.quorvale.app", "media", "images")).filter((f) => f.endsWith(".png"));

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "qv-e2e-occlusion-"));
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    db = collectionFile(dataHome);
    const made = await importSource(app.browser, { type: "image", path: ffmpegImage(dir, "board.png", "400x200") });
    sourceId = made.id;
    assert.equal(await openReader(app.browser, sourceId), "ok");
    assert.ok(await waitFor(() => app.browser.execute(() => document.querySelector(".image-reader-frame") !== null), 10000));
  });
  after(async () => {
    await app?.stop();
    rmSync(dir, { recursive: true, force: true });
    rmSync(dataHome, { recursive: true, force: true });
  });

  async function makeSet(title) {
    await (await app.browser.$("button=Occlude image")).click();
    assert.ok(await waitFor(async () => (await frameBox(app.browser)) !== null, 10000), "the editor opens");
    await drawBox(app.browser, [0.05, 0.1], [0.25, 0.4]);
    await drawBox(app.browser, [0.35, 0.1], [0.55, 0.4]);
    await drawBox(app.browser, [0.65, 0.5], [0.9, 0.9]);
    assert.equal(await app.browser.execute(() => document.querySelectorAll(".occlusion-edit-box").length), 3);
    await clickBox(app.browser, 1);
    const group = await app.browser.$("input[aria-label='Box group']");
    await group.setValue("1");
    await (await app.browser.$("input[aria-label='Title']")).setValue(title);
    const header = await app.browser.execute(() => document.querySelector(".occlusion-header .muted")?.textContent);
    assert.equal(header, "3 boxes → 2 cards");
  }

  const saveButton = () => app.browser.$("//button[starts-with(., 'Save 2 cards')]");
  const toast = () => app.browser.execute(() => document.querySelector(".app-saved-flash, .app-undo-toast")?.textContent ?? "");

  it("groups 0, 0, 2 in hide-all save two cards, one PNG and the media row on the first", async () => {
    const before = images().length;
    await makeSet("Parts of the board");
    await (await saveButton()).click();
    assert.ok(await waitFor(async () => (await toast()).includes("2 occlusion cards saved"), 5000));
    const rows = sqlite(db, "SELECT id || '|' || fields FROM items ORDER BY created, rowid").split("\n");
    assert.equal(rows.length, 2);
    const cards = rows.map((r) => ({ id: r.slice(0, r.indexOf("|")), fields: JSON.parse(r.slice(r.indexOf("|") + 1)) }));
    assert.deepEqual(cards.map((c) => c.fields.target), [0, 2]);
    assert.deepEqual(cards[0].fields.boxes.map((b) => b.group), [0, 0, 2]);
    assert.equal(sqlite(db, "SELECT count(DISTINCT source_id) || ':' || min(source_id) FROM items"), `1:${sourceId}`);
    const media = sqlite(db, "SELECT owner_type || '|' || owner_id || '|' || kind || '|' || path FROM media");
    assert.equal(media, `item|${cards[0].id}|image|${cards[0].fields.mediaPath}`);
    assert.equal(images().length, before + 1);
    const png = readFileSync(join(dataHome, "com.quorvale.app", "media", cards[0].fields.mediaPath));
    assert.equal(png.subarray(1, 4).toString(), "PNG");
  });

  it("a failing second insert writes nothing; the retry writes one set on the same picture", async () => {
    const before = images().length;
    await makeSet("Second set");
    sqlite(
      db,
      "CREATE TRIGGER fail_second BEFORE INSERT ON items WHEN (SELECT count(*) FROM items) >= 3 BEGIN SELECT RAISE(ABORT, 'second insert refused'); END;",
    );
    await (await saveButton()).click();
    assert.ok(
      await waitFor(() => app.browser.execute(() => /second insert refused/.test(document.querySelector(".occlusion-modal .card-notice")?.textContent ?? "")), 5000),
    );
    assert.equal(sqlite(db, "SELECT count(*) FROM items"), "2");
    assert.equal(sqlite(db, "SELECT count(*) FROM media"), "1");
    sqlite(db, "DROP TRIGGER fail_second;");
    await (await saveButton()).click();
    assert.ok(await waitFor(async () => (await toast()).includes("2 occlusion cards saved"), 5000));
    assert.equal(sqlite(db, "SELECT count(*) FROM items WHERE fields LIKE '%Second set%'"), "2");
    assert.equal(sqlite(db, "SELECT count(*) FROM media"), "2");
    assert.equal(images().length, before + 1, "the retry reused the saved picture");
  });

  it("a picture pasted outside a field opens the editor without a source", async () => {
    await app.browser.execute(() => window.__quorvaleAutomation.closeReader());
    const picture = ffmpegImage(dir, "pasted.png", "160x90");
    // xclip serves the clipboard in the foreground until it is stopped by its pid.
    const clip = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", picture], {
      stdio: "ignore",
    });
    try {
      await sleep(300);
      await app.browser.execute(() => {
        document.activeElement?.blur?.();
      });
      await app.browser.keys(["Control", "v"]);
      assert.ok(await waitFor(async () => (await frameBox(app.browser)) !== null, 8000), "the editor opens");
      const size = await app.browser.execute(() => {
        const img = document.querySelector(".occlusion-frame img");
        return [img.naturalWidth, img.naturalHeight, img.src.slice(0, 22)];
      });
      assert.deepEqual(size, [160, 90, "data:image/png;base64,"]);
      await drawBox(app.browser, [0.1, 0.1], [0.5, 0.5]);
      await (await app.browser.$("input[aria-label='Title']")).setValue("Pasted");
      const dueBefore = await studyBadge();
      // A card that came due behind the window's back: only a refresh counts it.
      sqlite(db, `INSERT INTO items(id, state, due, fields) VALUES ('due-probe', 'review', 0, '{"front":"p","back":"q"}')`);
      await (await app.browser.$("//button[starts-with(., 'Save 1 card')]")).click();
      assert.ok(await waitFor(async () => (await toast()).includes("1 occlusion card saved"), 5000));
      assert.equal(sqlite(db, "SELECT quote(source_id) FROM items WHERE fields LIKE '%Pasted%'"), "NULL");
      // Saving refreshed the due count at once.
      assert.ok(
        await waitFor(async () => (await studyBadge()) > dueBefore, 5000),
        `the due count went up from ${dueBefore}`,
      );
    } finally {
      clip.kill();
    }
  });

  it("a picture pasted while the card editor is open goes to the card editor only", async () => {
    const picture = ffmpegImage(dir, "for-card.png", "120x60");
    await (await app.browser.$("button.nav-tab*=Add")).click();
    await (await app.browser.$("button.add-tile*=Quick card")).click();
    assert.ok(await waitFor(() => app.browser.execute(() => !!document.querySelector(".card-editor-modal")), 5000));
    const before = images().length;
    const clip = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", "image/png", "-i", picture], {
      stdio: "ignore",
    });
    try {
      await sleep(300);
      await app.browser.execute(() => document.activeElement?.blur?.());
      await app.browser.keys(["Control", "v"]);
      const front = () =>
        app.browser.execute(() =>
          Array.from(document.querySelectorAll(".card-editor-field-front .cm-line"))
            .map((l) => l.textContent)
            .join("\n"),
        );
      assert.ok(await waitFor(async () => /\]\(media:images\//.test(await front()), 8000), "the card got the picture");
      await sleep(500);
      assert.equal(await frameBox(app.browser), null, "no occlusion editor opened");
      assert.equal(images().length, before + 1, "one picture saved, for the card");
    } finally {
      clip.kill();
    }
    await app.browser.keys(["Escape"]);
    assert.ok(await waitFor(() => app.browser.execute(() => !document.querySelector(".card-editor-modal")), 3000));
  });

  it("the Add area's tile opens the editor on a picture chosen from disk", async () => {
    const picture = ffmpegImage(dir, "chosen.png", "240x120");
    await (await app.browser.$("button.nav-tab*=Add")).click();
    await (await app.browser.$("button.add-tile*=Image occlusion")).click();
    await answerDialog("Open", [{ key: "ctrl+l" }, { type: picture }, { key: "Return" }]);
    assert.ok(await waitFor(async () => (await frameBox(app.browser)) !== null, 8000), "the editor opens");
    const size = await app.browser.execute(() => {
      const img = document.querySelector(".occlusion-frame img");
      return [img.naturalWidth, img.naturalHeight];
    });
    assert.deepEqual(size, [240, 120]);
    await app.browser.keys(["Escape"]);
    assert.ok(await waitFor(async () => (await frameBox(app.browser)) === null, 3000), "Escape cancels");
  });
});
