// The containers and codecs the time-based readers must play, in the real
// window under Xvfb with no sound card: H.264/AAC in mp4, VP9/Opus in webm,
// MP3 and Ogg Vorbis each load, play and seek through the asset scheme.

import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp, waitFor } from "../lib/app.js";
import { addMediaElement, mediaClip, mediaState, removeMediaElement } from "../lib/media.js";

const assetUrl = (p) => `asset://localhost/${encodeURIComponent(p)}`;

describe("media formats in the window", () => {
  let app;
  let scratch;
  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "qv-e2e-formats-"));
    app = await startApp();
  });
  after(async () => {
    await app?.stop();
    rmSync(scratch, { recursive: true, force: true });
  });

  for (const [ext, tag] of [
    ["mp4", "video"],
    ["webm", "video"],
    ["mp3", "audio"],
    ["ogg", "audio"],
  ]) {
    it(`plays and seeks ${ext}`, async () => {
      const b = app.browser;
      // Files inside the media store are in the asset scheme's scope from the start.
      const folder = join(app.appDataDir, "media", "audio");
      mkdirSync(folder, { recursive: true });
      const file = mediaClip(folder, ext, 8, `clip-${ext}`);
      const id = `media-${ext}`;
      await addMediaElement(b, id, assetUrl(file), tag);
      const loaded = await waitFor(async () => {
        const s = await mediaState(b, id);
        return s.events.includes("loadedmetadata") || s.error ? s : null;
      }, 10000);
      assert.ok(loaded && !loaded.error, `${ext}: ${JSON.stringify(loaded ?? (await mediaState(b, id)))}`);
      assert.ok(Math.abs(loaded.duration - 8) < 0.6, `${ext} duration ${loaded.duration}`);

      await (await b.$(`#${id}-play`)).click();
      const playing = await waitFor(async () => {
        const s = await mediaState(b, id);
        return s.events.includes("playing") && s.time > 0.3 ? s : null;
      }, 10000);
      assert.ok(playing, `${ext}: ${JSON.stringify(await mediaState(b, id))}`);

      await b.execute((id) => {
        document.getElementById(id).currentTime = 6;
      }, id);
      const seeked = await waitFor(async () => {
        const s = await mediaState(b, id);
        return s.events.includes("seeked") ? s : null;
      }, 10000);
      assert.ok(seeked, `${ext}: ${JSON.stringify(await mediaState(b, id))}`);
      assert.ok(seeked.time >= 5.9 && seeked.time < 7.5, `${ext} time after the seek: ${seeked.time}`);
      await removeMediaElement(b, id);
    });
  }
});
