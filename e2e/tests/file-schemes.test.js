// The pdffile and asset schemes in the real window: ranged reads by the
// page, refusals for sandboxed frames, audio that plays and seeks, and a
// collection source's in-place file served again after a relaunch.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { callHost, enterSandboxedFrame, startApp, waitFor } from "../lib/app.js";
import { ownDataHome, startInFrame } from "../lib/frame.js";

const pdffileUrl = (p) => `pdffile://localhost/?p=${encodeURIComponent(p)}`;
const assetUrl = (p) => `asset://localhost/${encodeURIComponent(p)}`;

/** A few seconds of speech as MP3, made by espeak-ng and ffmpeg. */
function speechMp3(folder) {
  const wav = join(folder, "speech.wav");
  const mp3 = join(folder, "speech.mp3");
  execFileSync("espeak-ng", ["-w", wav, "The reader seeks in this sentence, which goes on for a few seconds more."]);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-i", wav, "-codec:a", "libmp3lame", "-b:a", "64k", mp3]);
  return mp3;
}

/** fetch() in the current document: {status, contentRange, bytes} or {refused}. */
function pageFetch(browser, url, headers = {}) {
  return browser.executeAsync(
    (url, headers, done) => {
      fetch(url, { headers })
        .then(async (res) => {
          const bytes = new Uint8Array(await res.arrayBuffer());
          done({ status: res.status, contentRange: res.headers.get("Content-Range"), bytes: Array.from(bytes) });
        })
        .catch((e) => done({ refused: String(e) }));
    },
    url,
    headers,
  );
}

describe("file schemes", () => {
  let app;
  let scratch;
  let pdfBytes;
  let mp3;
  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "qv-e2e-files-"));
    mp3 = speechMp3(scratch);
    app = await startApp();
    const media = join(app.appDataDir, "media");
    mkdirSync(join(media, "pdfs"), { recursive: true });
    mkdirSync(join(media, "audio"), { recursive: true });
    pdfBytes = Buffer.from(Array.from({ length: 5000 }, (_, i) => (i * 7) % 251));
    writeFileSync(join(media, "pdfs", "x.pdf"), pdfBytes);
    copyFileSync(mp3, join(media, "audio", "speech.mp3"));
  });
  after(async () => {
    await app?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  it("answers the page's ranged fetch with 206 and a readable Content-Range", async () => {
    const part = await pageFetch(app.browser, pdffileUrl("rel:pdfs/x.pdf"), { Range: "bytes=0-99" });
    assert.equal(part.status, 206, JSON.stringify(part).slice(0, 200));
    assert.equal(part.contentRange, "bytes 0-99/5000");
    assert.deepEqual(part.bytes, Array.from(pdfBytes.subarray(0, 100)));
    const whole = await pageFetch(app.browser, pdffileUrl(join(app.appDataDir, "media", "pdfs", "x.pdf")));
    assert.equal(whole.status, 200);
    assert.equal(whole.bytes.length, 5000);
  });

  it("refuses a sandboxed frame's fetch by media path and by absolute path", async () => {
    const b = app.browser;
    await enterSandboxedFrame(b, "untrusted");
    const byMediaPath = await pageFetch(b, pdffileUrl("rel:pdfs/x.pdf"), { Range: "bytes=0-99" });
    const byAbsolutePath = await pageFetch(b, pdffileUrl(join(app.appDataDir, "media", "pdfs", "x.pdf")));
    await b.switchFrame(null);
    assert.ok(byMediaPath.refused, JSON.stringify(byMediaPath).slice(0, 200));
    assert.ok(byAbsolutePath.refused, JSON.stringify(byAbsolutePath).slice(0, 200));
  });

  for (const [scheme, url] of [
    ["pdffile", () => pdffileUrl("rel:audio/speech.mp3")],
    ["asset", () => assetUrl(join(app.appDataDir, "media", "audio", "speech.mp3"))],
  ]) {
    it(`plays and seeks an MP3 through ${scheme}`, async () => {
      const b = app.browser;
      const id = `audio-${scheme}`;
      await b.execute(
        (id, src) => {
          const el = document.createElement("audio");
          el.id = id;
          el.__events = [];
          for (const name of ["loadedmetadata", "playing", "seeked", "error"])
            el.addEventListener(name, () => el.__events.push(name));
          el.src = src;
          document.body.appendChild(el);
          // Playing needs a user gesture: a real click on this button.
          const button = document.createElement("button");
          button.id = `${id}-play`;
          button.textContent = "play";
          button.style.cssText = "position:fixed;left:10px;top:10px;z-index:99999";
          button.onclick = () => el.play();
          document.body.appendChild(button);
        },
        id,
        url(),
      );
      const state = () =>
        b.execute((id) => {
          const el = document.getElementById(id);
          return { events: el.__events, duration: el.duration, time: el.currentTime, error: el.error?.code ?? null };
        }, id);
      const loaded = await waitFor(async () => {
        const s = await state();
        return s.events.includes("loadedmetadata") || s.error ? s : null;
      }, 10000);
      assert.ok(loaded && !loaded.error, JSON.stringify(loaded));
      assert.ok(Math.abs(loaded.duration - 5) < 3, `duration ${loaded.duration}`);

      await (await b.$(`#${id}-play`)).click();
      const playing = await waitFor(async () => {
        const s = await state();
        return s.events.includes("playing") && s.time > 0.3 ? s : null;
      }, 10000);
      assert.ok(playing, JSON.stringify(await state()));

      await b.execute((id) => {
        document.getElementById(id).currentTime = 4;
      }, id);
      const seeked = await waitFor(async () => {
        const s = await state();
        return s.events.includes("seeked") ? s : null;
      }, 10000);
      assert.ok(seeked, JSON.stringify(await state()));
      assert.ok(seeked.time >= 4 && seeked.time < 5.5, `time after the seek: ${seeked.time}`);
      await b.execute((id) => {
        document.getElementById(id).pause();
        document.getElementById(`${id}-play`).remove();
      }, id);
    });
  }
});

describe("a collection source's in-place file", () => {
  let dataHome;
  let outside;
  let app;
  before(() => {
    dataHome = ownDataHome();
    outside = mkdtempSync(join(tmpdir(), "qv-e2e-in-place-"));
    writeFileSync(join(outside, "talk.mp3"), "in-place bytes");
    writeFileSync(join(outside, "beside.mp3"), "beside bytes");
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(outside, { recursive: true, force: true });
  });

  it("is served by both schemes after a relaunch, and its neighbours are not", async () => {
    const talk = join(outside, "talk.mp3");
    app = await startInFrame(dataHome);
    assert.equal((await pageFetch(app.browser, pdffileUrl(talk))).status, 403);
    const inserted = await callHost(app.browser, "sql_execute", {
      db: "sqlite:collection.db",
      query: "INSERT INTO sources (id, type, title, path) VALUES ('talk', 'audio', 'Talk', $1)",
      values: [talk],
    });
    assert.equal(inserted.ok?.rowsAffected, 1, JSON.stringify(inserted));
    await app.stop();

    app = await startInFrame(dataHome);
    const expected = Array.from(readFileSync(talk));
    for (const url of [pdffileUrl(talk), assetUrl(talk)]) {
      const res = await pageFetch(app.browser, url);
      assert.equal(res.status, 200, url);
      assert.deepEqual(res.bytes, expected, url);
    }
    assert.equal((await pageFetch(app.browser, pdffileUrl(join(outside, "beside.mp3")))).status, 403);
    assert.equal((await pageFetch(app.browser, assetUrl(join(outside, "beside.mp3")))).status, 403);
  });
});
