// The time-based readers in the real window: a local video plays from its
// own path, e ... e cuts one range extract, a quick double press cuts none, a
// trim stops at 0.2 s; playback saves its position every 5 s with the
// endpoint kept, and a restart resumes there. Files that cannot play show the
// load failure and write nothing; a stream runs no provider code in the page
// and ignores other frames; the structured-text reader extracts once.

import assert from "node:assert/strict";
import { renameSync, rmSync, writeFileSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { centreOf, collectionFile, ownDataHome, pointer, sqlite, startInFrame, windowId } from "../lib/frame.js";
import { mediaClip, truncatedMp4 } from "../lib/media.js";
import { importSource, openReader } from "../lib/reader.js";
import { typeIntoField } from "../lib/study.js";

const mediaTime = (b) => b.execute(() => document.querySelector(".time-video, .time-audio")?.currentTime ?? -1);
const waitTime = (b, t, ms = 15000) => waitFor(async () => (await mediaTime(b)) >= t, ms, 20);
const readerReady = (b) =>
  waitFor(() => b.execute(() => {
    const el = document.querySelector(".time-video, .time-audio");
    const play = document.querySelector(".time-play");
    return el && el.readyState >= 1 && play && !play.disabled;
  }), 15000);

function extracts(dataHome, sourceId) {
  const rows = sqlite(
    collectionFile(dataHome),
    `SELECT json_object('locator', locator, 'priority', priority, 'title', title) FROM topics
     WHERE source_id = '${sourceId}' AND locator NOT LIKE '%-root"%' ORDER BY created`,
  );
  return rows ? rows.split("\n").map((r) => JSON.parse(r)) : [];
}

function rootLocator(dataHome, sourceId) {
  const text = sqlite(
    collectionFile(dataHome),
    `SELECT locator FROM topics WHERE source_id = '${sourceId}' AND locator LIKE '%-root"%'`,
  );
  return text ? JSON.parse(text) : null;
}

const pressKey = (b, key) => b.keys(key);

/** The program on a data folder of its own and a scratch folder, for one describe block. */
function frameSession() {
  const session = { app: null, dataHome: "", scratch: "" };
  before(async () => {
    session.scratch = mkdtempSync(join(tmpdir(), "qv-e2e-time-"));
    session.dataHome = ownDataHome();
    session.app = await startInFrame(session.dataHome);
  });
  after(async () => {
    await session.app?.stop();
    rmSync(session.scratch, { recursive: true, force: true });
    rmSync(session.dataHome, { recursive: true, force: true });
  });
  return session;
}

describe("video and audio readers", () => {
  const session = frameSession();

  it("cuts one range extract from e to e, none from a quick double press, and trims no shorter than 0.2 s", async () => {
    const b = session.app.browser;
    const file = mediaClip(join(session.scratch, "video"), "mp4", 20, "lecture");
    const { id } = await importSource(b, { type: "video", path: file });
    assert.ok(id);
    assert.equal(await openReader(b, id), "ok");
    assert.ok(await readerReady(b), "the video did not load");

    await (await b.$(".time-play")).click();
    assert.ok(await waitTime(b, 2));
    await pressKey(b, "e");
    assert.ok(await waitTime(b, 5));
    await pressKey(b, "e");
    await (await b.$(".time-play")).click();

    const made = await waitFor(() => (extracts(session.dataHome, id).length === 1 ? extracts(session.dataHome, id) : null), 5000);
    assert.ok(made, "no extract was written");
    const [topic] = made;
    const range = JSON.parse(topic.locator);
    assert.equal(range.file, file);
    assert.ok(Math.abs(range.start - 2) < 0.35, `start ${range.start}`);
    assert.ok(Math.abs(range.end - 5) < 0.35, `end ${range.end}`);
    assert.equal(topic.priority, 0.5);
    assert.ok(!topic.title, `title ${topic.title}`);

    // Paused: both presses land on the same moment.
    await pressKey(b, "e");
    await pressKey(b, "e");
    await sleep(800);
    assert.equal(extracts(session.dataHome, id).length, 1);
    assert.equal(await b.execute(() => document.querySelector(".time-status")?.textContent ?? ""), "");

    // Drag the range's end far to the left of its start.
    const bar = await waitFor(() => centreOf(b, ".time-range-handle.end"), 5000);
    assert.ok(bar, "no range bar on the timeline");
    const wid = windowId();
    pointer.moveTo(wid, bar.x, bar.y);
    pointer.down();
    for (let i = 0; i < 6; i++) {
      pointer.moveBy(-60, 0);
      await sleep(30);
    }
    pointer.up();
    const trimmed = await waitFor(() => {
      const loc = JSON.parse(extracts(session.dataHome, id)[0].locator);
      return loc.end !== range.end ? loc : null;
    }, 5000);
    assert.ok(trimmed, "the trim was not written");
    assert.equal(trimmed.start, range.start);
    assert.ok(Math.abs(trimmed.end - trimmed.start - 0.2) < 0.011, JSON.stringify(trimmed));
  });

  it("makes a card at this moment with the moment's locator", async () => {
    const b = session.app.browser;
    const id = sqlite(collectionFile(session.dataHome), "SELECT id FROM sources WHERE title = 'lecture.mp4'");
    assert.ok(id, "the video of the first case is gone");
    await b.execute(() => {
      document.querySelector(".time-video").currentTime = 7.5;
    });
    await waitFor(async () => Math.abs((await mediaTime(b)) - 7.5) < 0.05, 5000);
    await pressKey(b, "c");
    const hint = await waitFor(
      () => b.execute(() => document.querySelector(".card-editor-modal")?.textContent ?? null),
      5000,
    );
    assert.ok(hint?.includes("@ 0:07 in lecture.mp4"), hint);
    await typeIntoField(b, "card-editor-field-front", "What is shown at 7 s?");
    await typeIntoField(b, "card-editor-field-back", "A test card");
    await b.keys(["Control", "Enter"]);
    const saved = await waitFor(
      () => sqlite(collectionFile(session.dataHome), `SELECT locator FROM items WHERE source_id = '${id}'`),
      5000,
    );
    assert.deepEqual(JSON.parse(saved), { file: join(session.scratch, "video", "lecture.mp4"), start: 7.5 });
    assert.ok(
      await waitFor(() => b.execute(() => document.body.textContent.includes("✓ Card saved — in your queue"))),
    );
  });

  it("deletes a range extract from its right-click menu, which Escape closes", async () => {
    const b = session.app.browser;
    const id = sqlite(collectionFile(session.dataHome), "SELECT id FROM sources WHERE title = 'lecture.mp4'");
    const menuShown = () => b.execute(() => document.querySelector(".time-range-menu") !== null);
    await (await b.$(".time-range")).click({ button: "right" });
    assert.ok(await waitFor(menuShown, 3000));
    await b.keys("Escape");
    assert.ok(await waitFor(async () => !(await menuShown()), 3000));
    await (await b.$(".time-range")).click({ button: "right" });
    await (await b.$("button=🗑 Delete extract")).click();
    assert.ok(await waitFor(() => extracts(session.dataHome, id).length === 0, 5000));
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".time-range") === null), 5000));
  });

  it("goes, after Set, to the endpoint just set", async () => {
    const b = session.app.browser;
    const file = mediaClip(join(session.scratch, "setgo"), "mp4", 20, "setgo");
    const { id } = await importSource(b, { type: "video", path: file });
    assert.equal(await openReader(b, id), "ok");
    assert.ok(await readerReady(b), "the video did not load");
    await (await b.$(".time-play")).click();
    await (await b.$(".time-play")).click();
    const seek = (t) =>
      b.executeAsync((to, done) => {
        const el = document.querySelector(".time-video");
        el.addEventListener("seeked", () => done(el.currentTime), { once: true });
        el.currentTime = to;
      }, t);
    await seek(7);
    await pressKey(b, "m");
    assert.equal(await waitFor(() => rootLocator(session.dataHome, id)?.endpoint, 5000), 7);
    await seek(15);
    await (await b.$(".time-go-end")).click();
    const back = await waitFor(async () => {
      const t = await mediaTime(b);
      return Math.abs(t - 7) < 0.2 ? t : null;
    }, 5000);
    assert.ok(back !== null, `Go left the video at ${await mediaTime(b)}`);
    assert.equal(rootLocator(session.dataHome, id).endpoint, 7, "the automatic saves kept the endpoint");
  });

  it("saves the position every 5 s with the endpoint kept, and resumes there after a restart", async () => {
    let b = session.app.browser;
    const file = mediaClip(join(session.scratch, "audio"), "mp3", 25, "talk");
    const { id } = await importSource(b, { type: "audio", path: file });
    assert.equal(await openReader(b, id), "ok");
    assert.ok(await readerReady(b), "the audio did not load");
    await (await b.$(".time-play")).click();
    assert.ok(await waitTime(b, 12, 20000));
    const played = rootLocator(session.dataHome, id);
    assert.ok(Math.abs(played.position - 10) < 0.5, JSON.stringify(played));
    assert.equal(played.endpoint, undefined);

    await pressKey(b, "m");
    const endpointAt = await waitFor(() => rootLocator(session.dataHome, id)?.endpoint, 5000);
    assert.ok(endpointAt >= 12 && endpointAt < 13, `endpoint ${endpointAt}`);
    assert.ok(await waitTime(b, endpointAt + 5.5, 10000));
    await (await b.$(".time-play")).click();
    const saved = rootLocator(session.dataHome, id);
    assert.ok(Math.abs(saved.position - (endpointAt + 5)) < 0.5, JSON.stringify(saved));
    assert.equal(saved.endpoint, endpointAt);

    await session.app.stop();
    session.app = await startInFrame(session.dataHome);
    b = session.app.browser;
    assert.equal(await openReader(b, id), "ok");
    assert.ok(await readerReady(b), "the audio did not load again");
    const resumed = await waitFor(async () => {
      const t = await mediaTime(b);
      return Math.abs(t - endpointAt) < 0.3 ? t : null;
    }, 5000);
    assert.ok(resumed !== null, `resumed at ${await mediaTime(b)}`);
    await sleep(1500);
    // The opening jump wrote nothing over the stored place.
    assert.deepEqual(rootLocator(session.dataHome, id), saved);
  });

  it("shows the load failure with the path and writes nothing for files it cannot play", async () => {
    const b = session.app.browser;
    const folder = join(session.scratch, "bad");
    const moved = mediaClip(folder, "webm", 3, "moved");
    const noise = join(folder, "noise.webm");
    writeFileSync(noise, Buffer.from(Array.from({ length: 40000 }, (_, i) => (i * 131 + 7) % 256)));
    const cut = truncatedMp4(folder);
    const cases = [];
    for (const path of [moved, noise, cut]) {
      const { id, error } = await importSource(b, { type: "video", path });
      assert.ok(id, error);
      cases.push({ id, path });
    }
    renameSync(moved, `${moved}.elsewhere`);
    for (const { id, path } of cases) {
      const before = sqlite(collectionFile(session.dataHome), `SELECT locator, modified FROM topics WHERE source_id = '${id}'`);
      assert.equal(await openReader(b, id), "ok");
      const shown = await waitFor(
        () => b.execute(() => document.querySelector(".time-error")?.textContent ?? null),
        10000,
      );
      assert.ok(shown, `no failure shown for ${path}`);
      assert.ok(shown.startsWith("Couldn't load this file — it may have moved or its codec isn't supported by the webview."), shown);
      assert.ok(shown.includes(path), shown);
      await pressKey(b, "m");
      await pressKey(b, "e");
      await sleep(500);
      const after = sqlite(collectionFile(session.dataHome), `SELECT locator, modified FROM topics WHERE source_id = '${id}'`);
      assert.equal(after, before, `something was written for ${path}`);
    }
  });
});

describe("re-linking videos from Settings", () => {
  const session = frameSession();

  const relinkOnce = async (b) => {
    await (await b.$("button=Re-link all…")).click();
    return waitFor(async () => {
      const text = await b.execute(() => document.querySelector(".settings-status")?.textContent ?? "");
      return text && text !== "Scanning folders…" ? text : null;
    }, 10000);
  };

  it("counts a name found in two folders as ambiguous and a vanished folder as a failure", async () => {
    const b = session.app.browser;
    const [one, two] = [join(session.scratch, "one"), join(session.scratch, "two")];
    mediaClip(one, "webm", 2, "clip");
    mediaClip(two, "webm", 2, "clip");
    const { id } = await importSource(b, { type: "video", path: mediaClip(join(session.scratch, "old"), "webm", 2, "clip") });
    assert.ok(id);
    const db = collectionFile(session.dataHome);
    sqlite(db, `INSERT OR REPLACE INTO local_settings(key, value) VALUES ('video_folders', '${JSON.stringify([one, two])}')`);
    await (await b.$('nav button[title="Settings"]')).click();
    const tile = await b.$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Video"]');
    await tile.waitForClickable({ timeout: 5000 });
    await tile.click();
    await (await b.$("button=Re-link all…")).waitForClickable({ timeout: 5000 });
    assert.equal(await relinkOnce(b), "Re-linked 0 / 1 - 1 ambiguous filename");
    assert.equal(sqlite(db, `SELECT path FROM sources WHERE id = '${id}'`), join(session.scratch, "old", "clip.webm"));

    rmSync(two, { recursive: true });
    const failed = await relinkOnce(b);
    assert.ok(failed.startsWith("Re-link failed: "), failed);
  });
});

describe("stream and structured-text readers", () => {
  const session = frameSession();

  const addSource = (id, type, meta) =>
    sqlite(
      collectionFile(session.dataHome),
      `INSERT INTO sources(id, type, title, meta, created, modified) VALUES ('${id}', '${type}', '${id}', '${meta.replaceAll("'", "''")}', 1, 1)`,
    );

  it("plays a stream only inside its own frame, says when the player cannot load, and ignores other frames", async () => {
    const b = session.app.browser;
    addSource("yt", "stream", '{"provider":"youtube","videoId":"dQw4w9WgXcQ"}');
    assert.equal(await openReader(b, "yt"), "ok");
    const failure = await waitFor(
      () => b.execute(() => document.querySelector(".time-error")?.textContent ?? null),
      15000,
    );
    assert.ok(failure, "no failure shown without a network");
    assert.ok(
      failure.startsWith("Failed to load player script: https://www.youtube.com/iframe_api") ||
        failure.startsWith("YouTube player API failed to load."),
      failure,
    );
    assert.ok(failure.includes("YouTube · dQw4w9WgXcQ"), failure);
    const top = JSON.parse(
      await b.execute(() =>
        JSON.stringify({
          yt: typeof window.YT !== "undefined",
          vimeo: typeof window.Vimeo !== "undefined",
          scripts: Array.from(document.scripts)
            .map((s) => s.src)
            .filter((s) => !s.startsWith("quorvale://app/")),
          frame: document.querySelector(".time-stream-frame")?.getAttribute("src") ?? "",
          sandbox: document.querySelector(".time-stream-frame")?.getAttribute("sandbox") ?? "",
        }),
      ),
    );
    assert.deepEqual(
      { yt: top.yt, vimeo: top.vimeo, scripts: top.scripts },
      { yt: false, vimeo: false, scripts: [] },
    );
    assert.ok(top.frame.startsWith("quorvale-player://player/player/stream-player.html?"), top.frame);
    assert.ok(top.sandbox.includes("allow-scripts"), top.sandbox);

    // The provider's script was asked for inside the player's own document.
    await b.switchFrame(await b.$(".time-stream-frame"));
    const inside = await b.execute(() => ({
      origin: location.origin,
      scripts: Array.from(document.scripts).map((s) => s.src),
    }));
    await b.switchFrame(null);
    assert.equal(inside.origin, "quorvale-player://player");
    assert.ok(inside.scripts.includes("https://www.youtube.com/iframe_api"), JSON.stringify(inside));

    // Under the player's origin nothing but the player's own folder is shown, never the app.
    await b.execute(() => {
      const f = document.createElement("iframe");
      f.id = "player-origin-probe";
      f.src = "quorvale-player://player/index.html";
      document.body.appendChild(f);
    });
    await sleep(500);
    await b.switchFrame(await b.$("#player-origin-probe"));
    const probe = await b.execute(() => ({
      scripts: document.scripts.length,
      root: document.getElementById("root") !== null,
      text: document.body?.textContent?.trim() ?? "",
    }));
    await b.switchFrame(null);
    await b.execute(() => document.getElementById("player-origin-probe")?.remove());
    assert.equal(probe.scripts, 0, JSON.stringify(probe));
    assert.equal(probe.root, false, JSON.stringify(probe));

    // A forged player message from another frame changes nothing.
    await b.execute(() => {
      const f = document.createElement("iframe");
      f.id = "forger";
      f.setAttribute("sandbox", "allow-scripts");
      f.srcdoc = `<script>parent.postMessage({__qvPlayer:1,type:"error",message:"forged"},"*");parent.postMessage({__qvPlayer:1,type:"ready",duration:99},"*");</script>`;
      document.body.appendChild(f);
    });
    await sleep(800);
    // (A result object with an "error" key would read as a WebDriver error.)
    const after = await b.execute(() => ({
      shown: document.querySelector(".time-error")?.textContent ?? "",
      ready: !document.querySelector(".time-play")?.disabled,
    }));
    await b.execute(() => document.getElementById("forger")?.remove());
    assert.ok(!after.shown.includes("forged"), after.shown);
    assert.equal(after.ready, false);

    addSource("noid", "stream", '{"provider":"youtube"}');
    assert.equal(await openReader(b, "noid"), "ok");
    const missing = await waitFor(() => b.execute(() => document.querySelector(".time-error")?.textContent ?? null), 5000);
    assert.equal(missing, "This streaming source is missing its video reference.");
  });

  it("classes structured-text lines and extracts a selection once when e is pressed twice", async () => {
    const b = session.app.browser;
    addSource("hand", "hand", JSON.stringify({ text: "SUMMARY:\n- first point\nNote: check\nplain line here" }));
    assert.equal(await openReader(b, "hand"), "ok");
    assert.ok(await waitFor(() => b.execute(() => document.querySelector(".hand-page") !== null), 10000));
    const classes = await b.execute(() =>
      Array.from(document.querySelectorAll(".hand-page > span")).map((s) => s.className),
    );
    assert.deepEqual(classes, ["hand-line-section", "hand-line-board", "hand-line-meta", ""]);
    await b.execute(() => {
      const span = document.querySelectorAll(".hand-page > span")[3];
      const range = document.createRange();
      range.selectNodeContents(span);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    });
    await b.keys(["e", "e"]);
    await sleep(1000);
    const rows = sqlite(
      collectionFile(session.dataHome),
      "SELECT title || '|' || content FROM topics WHERE source_id = 'hand' AND locator IS NULL",
    );
    assert.equal(rows, "plain line here|plain line here");
  });
});
