// Stream Deck control in the real window: turning it on in Settings starts
// the bridge, a plug-in pairs through the discovery file, the status shows
// it live, its buttons move the window between areas, and the reader shown
// in a Study session answers its reader commands.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { DeckClient } from "../lib/deck.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { importSource } from "../lib/reader.js";

const text = (browser, selector) =>
  browser.execute((s) => document.querySelector(s)?.textContent ?? null, selector);

describe("Stream Deck", () => {
  let app;
  let dataHome;
  let deck;
  let appData;
  before(async () => {
    dataHome = ownDataHome();
    appData = join(dataHome, "com.quorvale.app");
    app = await startInFrame(dataHome);
  });
  after(async () => {
    deck?.close();
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("is turned on from the Shortcuts tab and shows a paired plug-in live", async () => {
    const b = app.browser;
    await (await b.$('nav button[title="Settings"]')).click();
    const tile = await b.$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Shortcuts"]');
    await tile.waitForClickable({ timeout: 5000 });
    await tile.click();
    await (await b.$('button[role="tab"]=Stream Deck (Beta)')).click();
    await (await b.$(".stream-deck-status")).waitForExist({ timeout: 5000 });
    assert.equal(await text(b, ".stream-deck-status strong"), "Disabled");
    assert.equal(await (await b.$("button=Reconnect")).isEnabled(), false);

    await (await b.$(".stream-deck-settings .toggle-switch")).click();
    const discovery = join(appData, "stream-deck-bridge.json");
    assert.ok(await waitFor(() => existsSync(discovery), 10000), "no discovery file");
    assert.equal(
      await waitFor(async () => (await text(b, ".stream-deck-status strong")) === "Waiting for Stream Deck", 5000),
      true,
    );
    assert.equal(await text(b, ".stream-deck-status .small"), "Protocol 1");

    deck = await DeckClient.pair(appData);
    const shown = await waitFor(
      async () => (await text(b, ".stream-deck-status .small")) === "Protocol 1 · Deck Plugin 1.0 · XL",
      5000,
    );
    assert.equal(shown, true);
    assert.equal(await text(b, ".stream-deck-status strong"), "Connected");
  });

  it("opens Settings from another area when the plug-in presses global.openSettings", async () => {
    const b = app.browser;
    // Once the frame has published, Settings is offered as available.
    await deck.next((l) => l.type === "status" && l.commands["global.openSettings"]?.available === true);
    await (await b.$(".nav-tools summary")).click();
    await (await (await b.$(".nav-tools-menu")).$("button*=Decks")).click();
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".settings-area") === null), 5000));

    const answer = await deck.press("global.openSettings", "open-settings-1");
    assert.equal(answer.status, "accepted");
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".settings-area") !== null), 5000));
    const tab = await b.$('nav button[title="Settings"]');
    assert.match(await tab.getAttribute("class"), /\bactive\b/);

    const again = await deck.press("global.openSettings", "open-settings-1");
    assert.deepEqual(again, answer, "a repeated request id is answered, not run again");
  });

  it("reveals, grades and undoes a card in Study from the plug-in", async () => {
    const b = app.browser;
    const db = collectionFile(dataHome);
    const now = Date.now();
    const fields = JSON.stringify({ kind: "basic", front: "Capital of Chile?", back: "Santiago" });
    sqlite(
      db,
      `INSERT INTO items(id, fields, due, state, queue_status, created, modified) VALUES ('deck-card', '${fields}', ${now + 86_400_000}, 'new', 'normal', ${now}, ${now});`,
    );
    await (await b.$(".nav-tabs button.nav-tab")).click();
    const offer = await waitFor(async () => {
      const button = await b.$("button=Study it now");
      return (await button.isExisting()) && button;
    }, 10000);
    assert.ok(offer, "the Study page offers the new card");
    await offer.click();
    const revealed = () =>
      b.execute(() => document.querySelector(".review-card")?.getAttribute("data-revealed") ?? null);
    assert.equal(await waitFor(async () => (await revealed()) === "false", 10000), true);

    await deck.next((l) => l.type === "status" && l.commands["review.reveal"]?.available === true);
    const grade = await deck.press("review.gradeGood", "early-grade");
    assert.deepEqual([grade.status, grade.message], ["unavailable", "Revealed card in genuine review"]);
    // The card on screen is editable: the press opens the card editor, which is closed again.
    const edit = await deck.press("review.edit", "edit-1");
    assert.equal(edit.status, "accepted");
    const close = await waitFor(async () => {
      const button = await b.$(".card-editor-modal .card-editor-close");
      return (await button.isExisting()) && button;
    }, 5000);
    assert.ok(close, "the card editor opened");
    await close.click();
    assert.equal(
      await waitFor(async () => !(await (await b.$(".card-editor-modal")).isExisting()), 5000),
      true,
    );

    const reveal = await deck.press("review.reveal", "reveal-1");
    assert.deepEqual([reveal.status, reveal.state], ["accepted", "active"]);
    assert.equal(await waitFor(async () => (await revealed()) === "true", 5000), true);
    await deck.next((l) => l.type === "status" && l.commands["review.gradeGood"]?.available === true);
    assert.equal((await deck.press("review.gradeGood", "grade-1")).status, "accepted");
    assert.equal(await waitFor(() => sqlite(db, "SELECT COUNT(*) FROM review_log;") === "1", 5000), true);

    await deck.next((l) => l.type === "status" && l.commands["review.undo"]?.available === true);
    assert.equal((await deck.press("review.undo", "undo-1")).status, "accepted");
    assert.equal(await waitFor(() => sqlite(db, "SELECT COUNT(*) FROM review_log;") === "0", 5000), true);
  });

  it("works the reader shown inside a Study session from the plug-in", async () => {
    const b = app.browser;
    const db = collectionFile(dataHome);
    const incoming = join(appData, "incoming");
    mkdirSync(incoming, { recursive: true });
    const file = join(incoming, "lecture.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "20", "-pix_fmt", "yuv420p", file]);
    const imported = await importSource(b, { type: "video", path: file });
    assert.ok(imported.id, JSON.stringify(imported));
    const done = await b.$("button=← Done reviewing");
    if (await done.isExisting()) await done.click();
    // Only the video's root topic is due.
    sqlite(db, `.timeout 5000\nUPDATE items SET due = due + 365 * 86400000; UPDATE topics SET due = ${Date.now() - 60_000} WHERE source_id = '${imported.id}';`);
    await (await b.$('nav button[title="Settings"]')).click();
    await waitFor(() => b.execute(() => document.querySelector(".settings-area") !== null));
    await (await b.$(".nav-tabs button.nav-tab")).click();
    await (await waitFor(async () => {
      const start = await b.$("button=Start studying");
      return (await start.isExisting()) && start;
    }, 10000)).click();
    const video = () =>
      b.execute(() => {
        const el = document.querySelector(".review-reader .time-video");
        return el && el.readyState >= 1 ? { paused: el.paused, time: el.currentTime } : null;
      });
    assert.ok(await waitFor(video, 20000), "the session shows the video's player");

    // The reader's commands belong to the review surface while Study is in front.
    await deck.next((l) => l.type === "status" && l.commands["reader.forward"]?.available === true, 10000);
    const before = (await video()).time;
    assert.equal((await deck.press("reader.forward", "forward-1")).status, "accepted");
    assert.ok(await waitFor(async () => (await video()).time > before + 1, 5000), "the player moved on");
    const playing = (await video()).paused === false;
    assert.equal((await deck.press("reader.playPause", "play-pause-1")).status, "accepted");
    assert.ok(await waitFor(async () => (await video()).paused === playing, 5000), "play/pause toggled");
    const panel = await deck.press("reader.togglePanel", "panel-1");
    assert.deepEqual([panel.status, panel.state], ["accepted", "active"]);
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".review-reader .reader-panel") !== null), 5000));
    await (await b.$("button=← Done reviewing")).click();
  });

  it("prints the round trip of a press through the real window against a loopback echo", async () => {
    // 3,000 presses keep the lane short on a loaded machine;
    // QV_DECK_PRESSES=10000 gives the full figure.
    const presses = Number(process.env.QV_DECK_PRESSES ?? 3000);
    const percentiles = (samples) => {
      const sorted = [...samples].sort((a, b) => a - b);
      const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
      return { p50: at(0.5), p99: at(0.99) };
    };
    const timedPresses = async (client, label, count) => {
      const samples = [];
      for (let i = 0; i < count; i++) {
        // Status lines published meanwhile are not what this waits for.
        client.lines = client.lines.filter((l) => l.type !== "status");
        const start = performance.now();
        const answer = await client.press("global.openQuorvale", `${label}-${i}`);
        samples.push(performance.now() - start);
        assert.equal(answer.status, "accepted");
      }
      return percentiles(samples);
    };
    await timedPresses(deck, "warm", 200);
    const ours = await timedPresses(deck, "window", presses);
    const echo = await echoPercentiles(presses, percentiles);
    console.log(
      `[bench] stream deck round trip through the window, ${presses} presses: p50 ${ours.p50.toFixed(2)} ms, ` +
        `p99 ${ours.p99.toFixed(2)} ms (goal p99 under 20 ms); bare loopback echo p50 ${echo.p50.toFixed(3)} ms, ` +
        `p99 ${echo.p99.toFixed(3)} ms; ratio p50 ${(ours.p50 / echo.p50).toFixed(1)}x, p99 ${(ours.p99 / echo.p99).toFixed(1)}x`,
    );
  });
});

/** p50 and p99 of a bare loopback echo of one command line, in ms. */
async function echoPercentiles(count, percentiles) {
  const server = createServer((s) => s.pipe(s));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const socket = connect(server.address().port, "127.0.0.1");
  await new Promise((resolve) => socket.once("connect", resolve));
  socket.setNoDelay(true);
  const client = new DeckClient(socket);
  const samples = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    client.send({ type: "response", version: 1, requestId: `e${i}`, commandId: "global.openQuorvale" });
    await client.next();
    samples.push(performance.now() - start);
  }
  socket.destroy();
  server.close();
  return percentiles(samples);
}
