// Store files in the real window: an article saved by the page reads back
// through its asset address, and a saved picture loads into an <img>.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.js";

describe("media store in the window", () => {
  let app;
  let work;
  before(async () => {
    app = await startApp();
    work = mkdtempSync(join(tmpdir(), "qv-e2e-media-"));
  });
  after(async () => {
    await app?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("reads a saved article back through readArticleFile", async () => {
    const html = "<article><h1>Été</h1><p>Quorvale ✓</p></article>";
    const result = await app.browser.executeAsync((html, done) => {
      const media = window.__quorvaleAutomation.media;
      (async () => {
        const subpath = await media.saveArticleHtml(html);
        return { subpath, text: await media.readArticleFile(`media:${subpath}`) };
      })().then(done, (e) => done({ error: String(e?.message ?? e) }));
    }, html);
    assert.equal(result.error, undefined);
    assert.match(result.subpath, /^articles\/[0-9a-f-]{36}\.html$/);
    assert.equal(result.text, html);
    assert.equal(readFileSync(join(app.appDataDir, "media", result.subpath), "utf8"), html);
  });

  it("shows a saved picture in an <img> whose source is its media asset URL", async () => {
    const png = join(work, "pattern.png");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", png]);
    const dataUrl = `data:image/png;base64,${readFileSync(png).toString("base64")}`;
    const result = await app.browser.executeAsync((dataUrl, done) => {
      const media = window.__quorvaleAutomation.media;
      (async () => {
        const subpath = await media.saveMediaBase64(dataUrl);
        const img = document.createElement("img");
        img.src = await media.mediaAssetUrl(subpath);
        document.body.append(img);
        await img.decode();
        return { subpath, src: img.src, width: img.naturalWidth, height: img.naturalHeight };
      })().then(done, (e) => done({ error: String(e?.message ?? e) }));
    }, dataUrl);
    assert.equal(result.error, undefined);
    assert.match(result.src, /^asset:\/\/localhost\//);
    assert.deepEqual([result.width, result.height], [64, 48]);
    const stored = readFileSync(join(app.appDataDir, "media", result.subpath));
    assert.ok(stored.equals(readFileSync(png)));
  });
});
