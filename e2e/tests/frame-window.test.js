// The page-drawn title bar drives the real undecorated window, as the window
// manager sees it: buttons, dragging and double-pressing the bar, resizing
// from an edge, and closing; the frame's own pictographs are drawn.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { callHost, sleep, startApp, waitFor } from "../lib/app.js";
import {
  centreOf,
  geometry,
  pointer,
  waitForFrame,
  waitForWmState,
  windowId,
} from "../lib/frame.js";

const MAXIMIZED = "_NET_WM_STATE_MAXIMIZED_VERT";
const FULLSCREEN = "_NET_WM_STATE_FULLSCREEN";
const HIDDEN = "_NET_WM_STATE_HIDDEN";
const maximizeButton = 'button[title="Maximize or restore. Double-click for fullscreen"]';

describe("the window through the title bar", () => {
  let app;
  let wid;
  before(async () => {
    app = await startApp();
    assert.ok(await waitForFrame(app.browser));
    wid = await waitFor(() => {
      try {
        return windowId();
      } catch {
        return "";
      }
    });
  });
  after(() => app?.stop());

  const b = () => app.browser;
  const plain = (state) => !state.includes(MAXIMIZED) && !state.includes(FULLSCREEN);

  it("draws the bookmark and fire pictographs without an emoji font", async () => {
    const drawn = await b().executeAsync((done) => {
      const measure = (text) => {
        const span = document.createElement("span");
        span.textContent = text;
        span.className = "nav-tab";
        document.body.append(span);
        const width = span.getBoundingClientRect().width;
        span.remove();
        return width;
      };
      document.fonts
        .load('16px "Quorvale Glyphs"', "\u{1F516}\u{1F525}")
        .then((faces) => done({ faces: faces.length, bookmark: measure("\u{1F516}"), fire: measure("\u{1F525}") }))
        .catch((e) => done({ error: String(e) }));
    });
    assert.equal(drawn.faces, 1, JSON.stringify(drawn));
    assert.ok(drawn.bookmark > 4 && drawn.fire > 4, JSON.stringify(drawn));
  });

  it("maximises after a click and restores after the next", async () => {
    const button = await app.browser.$(maximizeButton);
    await button.click();
    assert.ok((await waitForWmState(wid, (s) => s.includes(MAXIMIZED))).includes(MAXIMIZED));
    await button.click();
    assert.ok(plain(await waitForWmState(wid, plain)));
  });

  it("enters full screen on a double click without maximising, and leaves it on a click", async () => {
    const button = await app.browser.$(maximizeButton);
    await button.doubleClick();
    const state = await waitForWmState(wid, (s) => s.includes(FULLSCREEN));
    assert.ok(state.includes(FULLSCREEN));
    await sleep(400);
    assert.equal(await app.browser.execute(() => true), true);
    assert.equal((await callHost(app.browser, "window_is_maximized")).ok, false);
    await button.click();
    assert.ok(plain(await waitForWmState(wid, plain)));
  });

  it("moves with the pointer when the bar is dragged, and maximises on a double press", async () => {
    const before = geometry(wid);
    const spot = await centreOf(app.browser, ".top-nav .spacer");
    pointer.moveTo(wid, spot.x, spot.y);
    pointer.down();
    for (let i = 0; i < 10; i++) {
      pointer.moveBy(12, 6);
      await sleep(20);
    }
    pointer.up();
    const moved = await waitFor(() => {
      const g = geometry(wid);
      return g.x !== before.x && g;
    });
    assert.ok(moved, "the window moved");
    assert.ok(Math.abs(moved.x - before.x - 120) <= 12, `moved right by ${moved.x - before.x}`);
    assert.ok(Math.abs(moved.y - before.y - 60) <= 12, `moved down by ${moved.y - before.y}`);

    const bar = await centreOf(app.browser, ".top-nav .spacer");
    pointer.moveTo(wid, bar.x, bar.y);
    pointer.doubleClick();
    assert.ok((await waitForWmState(wid, (s) => s.includes(MAXIMIZED))).includes(MAXIMIZED));
    await (await app.browser.$(maximizeButton)).click();
    assert.ok(plain(await waitForWmState(wid, plain)));
  });

  it("resizes from its right edge", async () => {
    const before = geometry(wid);
    pointer.moveTo(wid, before.width - 2, Math.round(before.height / 2));
    pointer.down();
    for (let i = 0; i < 10; i++) {
      pointer.moveBy(-10, 0);
      await sleep(20);
    }
    pointer.up();
    const after = await waitFor(() => {
      const g = geometry(wid);
      return g.width !== before.width && g;
    });
    assert.ok(after, "the window was resized");
    assert.ok(Math.abs(before.width - after.width - 100) <= 12, `narrower by ${before.width - after.width}`);
  });

  it("minimises, and comes back when asked", async () => {
    await (await app.browser.$('button[title="Minimize"]')).click();
    assert.ok((await waitForWmState(wid, (s) => s.includes(HIDDEN))).includes(HIDDEN));
    await callHost(app.browser, "window_unminimize");
    assert.ok(!(await waitForWmState(wid, (s) => !s.includes(HIDDEN))).includes(HIDDEN));
  });

  it("closes the window with the close button", async () => {
    const close = await app.browser.$('button[title="Close"]');
    // The window may be gone before the driver hears back from the click.
    await close.click().catch(() => undefined);
    const gone = await waitFor(() => {
      try {
        windowId();
        return false;
      } catch {
        return true;
      }
    });
    assert.ok(gone, "the window is gone");
  });
});
