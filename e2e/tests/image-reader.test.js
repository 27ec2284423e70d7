// The image reader in the real window: ffmpeg-made pictures open at "100%"
// and "Fit", a tiny drag makes no region while a real one becomes a region
// extract, and pictures that cannot be shown (a 30000 × 30000 PNG, a cut
// JPEG) say so while a scripted SVG is shown inert.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, pointer, sqlite, startInFrame, windowId } from "../lib/frame.js";
import { ffmpegImage, hugePng, scriptedSvg, truncatedJpeg } from "../lib/imageFixtures.js";
import { importSource, openReader } from "../lib/reader.js";

const zoomText = (b) =>
  b.execute(() => document.querySelector("[data-testid=image-zoom]")?.textContent ?? "");
const readerState = (b) =>
  b.execute(() => ({
    message: document.querySelector(".image-reader-message")?.textContent ?? null,
    flash: document.querySelector(".image-reader-flash")?.textContent ?? null,
    frame: (() => {
      const r = document.querySelector(".image-reader-frame")?.getBoundingClientRect();
      return r ? { x: r.left, y: r.top, width: r.width, height: r.height } : null;
    })(),
    natural: (() => {
      const img = document.querySelector(".image-reader-frame img");
      return img?.complete ? { w: img.naturalWidth, h: img.naturalHeight } : null;
    })(),
  }));

describe("image reader", () => {
  let app;
  let dataHome;
  let dir;
  let db;
  const ids = {};

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "qv-e2e-images-"));
    dataHome = ownDataHome();
    app = await startInFrame(dataHome);
    db = collectionFile(dataHome);
    const files = {
      small: ffmpegImage(dir, "small.png", "200x100"),
      large: ffmpegImage(dir, "large.png", "6000x4000"),
      huge: hugePng(dir),
      cut: truncatedJpeg(dir),
      svg: scriptedSvg(dir),
    };
    for (const [name, path] of Object.entries(files)) {
      const made = await importSource(app.browser, { type: "image", path });
      assert.ok(made.id, `import ${name}: ${made.error}`);
      ids[name] = made.id;
    }
  });
  after(async () => {
    await app?.stop();
    rmSync(dir, { recursive: true, force: true });
    rmSync(dataHome, { recursive: true, force: true });
  });

  const open = async (name) => {
    assert.equal(await openReader(app.browser, ids[name]), "ok");
  };

  it("opens a small picture at 100% and a large one in Fit", async () => {
    await open("small");
    assert.ok(await waitFor(async () => (await zoomText(app.browser)) === "100%", 10000));
    await open("large");
    assert.ok(await waitFor(async () => (await zoomText(app.browser)) === "Fit", 15000));
    await (await app.browser.$("button[aria-label='Zoom in']")).click();
    assert.match(await zoomText(app.browser), /^\d+%$/);
    await (await app.browser.$("button=Fit")).click();
    assert.equal(await zoomText(app.browser), "Fit");
  });

  it("a 0.2 % drag makes nothing; a real drag becomes a region extract", async () => {
    const state = await readerState(app.browser);
    assert.ok(state.frame, "the picture is shown");
    const wid = windowId();
    const x0 = Math.round(state.frame.x + state.frame.width * 0.3);
    const y0 = Math.round(state.frame.y + state.frame.height * 0.3);
    const tiny = Math.max(1, Math.floor(state.frame.width * 0.002));
    pointer.moveTo(wid, x0, y0);
    pointer.down();
    pointer.moveBy(tiny, tiny);
    await sleep(50);
    pointer.up();
    assert.ok(
      await waitFor(async () => (await readerState(app.browser)).flash === "Drag a larger region", 3000),
    );
    assert.equal(await (await app.browser.$("button=Extract")).isEnabled(), false);

    pointer.moveTo(wid, x0, y0);
    pointer.down();
    pointer.moveBy(Math.round(state.frame.width * 0.2), 20);
    pointer.moveBy(0, Math.round(state.frame.height * 0.2));
    await sleep(80);
    pointer.up();
    await (await app.browser.$("button=Extract")).click();
    assert.ok(await waitFor(async () => (await readerState(app.browser)).flash === "Saved region", 3000));
    const row = sqlite(db, `SELECT title || '|' || locator FROM topics WHERE source_id = '${ids.large}' AND locator LIKE '%image-region%'`);
    const [title, locator] = row.split("|");
    assert.equal(title, "Image region 1");
    const region = JSON.parse(locator);
    assert.equal(region.kind, "image-region");
    assert.ok(Math.abs(region.x - 0.3) < 0.01 && Math.abs(region.y - 0.3) < 0.01, locator);
    const height = 0.2 + 20 / state.frame.height;
    assert.ok(Math.abs(region.w - 0.2) < 0.01 && Math.abs(region.h - height) < 0.01, locator);
    assert.ok(
      await waitFor(() => app.browser.execute(() => document.querySelectorAll(".image-region-box").length === 1)),
    );
  });

  it("pictures that cannot be shown say so; a scripted SVG stays inert", async () => {
    for (const name of ["huge", "cut"]) {
      await open(name);
      const shown = await waitFor(async () => {
        const s = await readerState(app.browser);
        return s.message !== null || (s.natural !== null && s.natural.w > 0);
      }, 20000);
      assert.ok(shown, `${name} settled`);
      const s = await readerState(app.browser);
      // WebKit may decode a part of a cut JPEG; either it is shown or the reader says it failed.
      if (s.message !== null) assert.equal(s.message, "Could not load this image file.");
      else assert.notEqual(name, "huge", "a 30000 × 30000 picture is not shown");
    }
    await open("svg");
    const svgShown = await waitFor(async () => (await readerState(app.browser)).natural?.w === 120, 10000);
    assert.ok(svgShown, JSON.stringify(await readerState(app.browser)));
    await sleep(300);
    assert.equal(await app.browser.execute(() => window.__svgRan ?? null), null);
  });
});
