// Stream Deck control in the real window: turning it on in Settings starts
// the bridge, a plug-in pairs through the discovery file, the status shows
// it live, and its buttons move the window between areas.

import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { DeckClient } from "../lib/deck.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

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
