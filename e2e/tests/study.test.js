// Studying in the real window: the Study page offers today's new cards, the
// review keys reveal, grade and undo, and the stored schedule equals ts-fsrs
// run directly; card audio (an OGG made with espeak-ng and sox) plays by
// itself through the asset scheme, which answers byte ranges. Also prints how
// long a grade takes until the next card is painted.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { Rating } from "../../ui/node_modules/ts-fsrs/dist/index.mjs";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import {
  cardSchedule,
  DAY,
  fsrsAfterGradingNew,
  insertCards,
  key as pressKey,
  reopenStudy as reopen,
  reviewLog,
  shownCard as cardOnScreen,
  studyDayStart,
} from "../lib/study.js";

describe("studying", () => {
  let app;
  let dataHome;
  let db;
  before(async () => {
    dataHome = ownDataHome();
    db = collectionFile(dataHome);
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  const shownCard = () => cardOnScreen(app.browser);
  const key = (k) => pressKey(app.browser, k);
  const reopenStudy = () => reopen(app.browser);

  it("offers today's new cards, then reveals, grades and undoes with the keys", async () => {
    const b = app.browser;
    const now = Date.now();
    const tomorrow = new Date(studyDayStart(now));
    tomorrow.setDate(tomorrow.getDate() + 1);
    insertCards(db, [
      { id: "card-a", fields: { kind: "basic", front: "Capital of France?", back: "Paris" }, due: tomorrow.getTime(), created: now },
      { id: "card-b", fields: { kind: "basic", front: "Capital of Peru?", back: "Lima" }, due: tomorrow.getTime(), created: now + 1 },
    ]);
    await reopenStudy();
    const offer = await waitFor(async () => {
      const button = await b.$("button=Study them now");
      return (await button.isExisting()) && button;
    }, 10000);
    assert.ok(offer, "the Study page offers today's new cards");
    await offer.click();

    const first = await waitFor(shownCard, 10000);
    assert.deepEqual(first, { id: "card-a", revealed: "false" });
    await key("3");
    assert.deepEqual(await shownCard(), { id: "card-a", revealed: "false" });
    assert.equal(sqlite(db, "SELECT COUNT(*) FROM review_log;"), "0");

    const before = cardSchedule(db, "card-a");
    await key("Enter");
    assert.deepEqual(await shownCard(), { id: "card-a", revealed: "true" });
    await key("3");
    const second = await waitFor(async () => {
      const c = await shownCard();
      return c?.id === "card-b" && c;
    });
    assert.deepEqual(second, { id: "card-b", revealed: "false" });
    await key("Enter");
    await key("1");
    await waitFor(() => sqlite(db, "SELECT COUNT(*) FROM review_log;") === "2");
    await key("z");
    await waitFor(async () => sqlite(db, "SELECT COUNT(*) FROM review_log;") === "1");
    // The undone card is shown again with its answer, ready to be graded anew.
    assert.deepEqual(await waitFor(async () => {
      const c = await shownCard();
      return c?.id === "card-b" && c;
    }), { id: "card-b", revealed: "true" });

    const [log] = reviewLog(db);
    assert.deepEqual({ item: log.item, rating: log.rating, state: log.state }, { item: "card-a", rating: 3, state: "new" });
    assert.deepEqual(cardSchedule(db, "card-a"), fsrsAfterGradingNew(before, log.review, Rating.Good));
    assert.equal(sqlite(db, "SELECT state FROM items WHERE id = 'card-b';"), "new");
    await (await b.$("button=← Done reviewing")).click();
  });

  it("plays card audio by itself, served with byte ranges", async () => {
    const b = app.browser;
    const dir = join(dataHome, "com.quorvale.app", "media", "audio");
    mkdirSync(dir, { recursive: true });
    const wav = join(dir, "hello.wav");
    execFileSync("espeak-ng", ["-w", wav, "Bonjour, this is the front of the card"]);
    execFileSync("sox", [wav, join(dir, "hello.ogg")]);
    rmSync(wav);
    const now = Date.now();
    insertCards(db, [
      { id: "card-audio", fields: { kind: "basic", front: "Listen", back: "Bonjour", audioFront: "audio/hello.ogg" }, due: now - DAY, created: now - DAY },
    ]);
    sqlite(db, "UPDATE items SET due = due + 365 * 86400000 WHERE id IN ('card-b');");
    await reopenStudy();
    const start = await waitFor(async () => {
      const button = await b.$("button=Start studying");
      return (await button.isExisting()) && button;
    }, 10000);
    await start.click();
    // The player is asked to start by itself, on the asset URL of the clip.
    const player = await waitFor(
      () =>
        b.execute(() => {
          const audio = document.querySelector(".review-card audio");
          return audio ? { autoplay: audio.autoplay, src: audio.currentSrc || audio.src } : null;
        }),
      10000,
    );
    assert.equal(player?.autoplay, true);
    assert.match(player?.src ?? "", /^asset:\/\/localhost\/.*hello\.ogg$/);
    const status = await b.executeAsync((src, done) => {
      fetch(src, { headers: { Range: "bytes=0-99" } }).then(
        async (r) => done({ status: r.status, length: (await r.arrayBuffer()).byteLength }),
        (e) => done({ error: String(e) }),
      );
    }, player.src);
    assert.deepEqual(status, { status: 206, length: 100 });
    // And it really plays: the element runs, its clock advances past the start.
    const playing = await waitFor(
      () =>
        b.execute(() => {
          const audio = document.querySelector(".review-card audio");
          return audio && !audio.paused && audio.currentTime > 0.3
            ? { time: audio.currentTime, error: audio.error?.code ?? null }
            : null;
        }),
      10000,
    );
    assert.ok(
      playing,
      JSON.stringify(
        await b.execute(() => {
          const a = document.querySelector(".review-card audio");
          return a && { paused: a.paused, time: a.currentTime, state: a.readyState, error: a.error?.code ?? null };
        }),
      ),
    );
    assert.equal(playing.error, null);
    await (await b.$("button=← Done reviewing")).click();
  });

  it("prints the time from a grade key to the next card painted", async () => {
    const b = app.browser;
    const n = Number(process.env.QV_BENCH_GRADES ?? 60);
    const now = Date.now();
    sqlite(db, "DELETE FROM review_log; UPDATE items SET due = due + 365 * 86400000;");
    insertCards(
      db,
      Array.from({ length: n + 1 }, (_, i) => ({
        id: `bench-${String(i).padStart(4, "0")}`,
        fields: { kind: "basic", front: `Question ${i}`, back: `Answer ${i}` },
        due: now - DAY + i,
        created: now - DAY,
      })),
    );
    await reopenStudy();
    await (await waitFor(async () => {
      const button = await b.$("button=Start studying");
      return (await button.isExisting()) && button;
    }, 10000)).click();
    await waitFor(shownCard, 10000);
    const samples = [];
    for (let i = 0; i < n; i++) {
      await key("Enter");
      const ms = await b.executeAsync((done) => {
        const before = document.querySelector(".review-card")?.getAttribute("data-card-id");
        const t0 = performance.now();
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "3", bubbles: true }));
        const check = () => {
          const now = document.querySelector(".review-card")?.getAttribute("data-card-id");
          if (now && now !== before) requestAnimationFrame(() => done(performance.now() - t0));
          else setTimeout(check, 1);
        };
        check();
      });
      samples.push(ms);
    }
    samples.sort((x, y) => x - y);
    const median = samples[Math.floor(samples.length / 2)];
    const p95 = samples[Math.min(samples.length - 1, Math.floor(samples.length * 0.95))];
    console.log(
      `[bench] grade key to next card painted over ${n} grades: median ${median.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (goal: median < 50 ms)`,
    );
    assert.equal(samples.length, n);
  });
});
