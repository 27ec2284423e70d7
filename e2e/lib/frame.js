// Helpers for the frame's end-to-end tests: the window as the X server sees
// it (state atoms, geometry, real pointer input through xdotool), the
// collection file through the sqlite3 tool, and waiting for the frame.

import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { sleep, startApp, waitFor } from "./app.js";

const run = (cmd, args, input) =>
  execFileSync(cmd, args, { encoding: "utf8", input, stdio: ["pipe", "pipe", "pipe"] }).trim();

/** A data folder the test owns, so a collection can be prepared before launch. */
export function ownDataHome() {
  return mkdtempSync(join(tmpdir(), "qv-e2e-frame-"));
}

export const collectionFile = (dataHome) => join(dataHome, "com.quorvale.app", "collection.db");

export function sqlite(file, sql) {
  return run("sqlite3", ["-batch", file], sql);
}

/** Waits until the frame's title bar is shown; returns whether it was. */
export function waitForFrame(browser, ms = 15000) {
  // A probe that lands while the page reloads fails; it counts as "not yet".
  return waitFor(
    () =>
      browser.execute(() => document.querySelector("nav.top-nav") !== null).catch(() => false),
    ms,
  );
}

/**
 * Whether the frame offers the first-run welcome: the collection holds no
 * source and the welcome was never completed (read from the file itself).
 */
export function welcomeDue(dataHome) {
  const file = collectionFile(dataHome);
  const done = sqlite(file, "SELECT value FROM settings WHERE key = 'onboarding_welcome_done'");
  return done !== "1" && sqlite(file, "SELECT count(*) FROM sources") === "0";
}

/** Closes the welcome, when the frame offers it, with "Skip setup and start empty". */
export async function skipWelcome(browser, dataHome) {
  if (!welcomeDue(dataHome)) return;
  const skip = await browser.$("button=Skip setup and start empty");
  await skip.waitForClickable({ timeout: 10000 });
  await skip.click();
  const gone = await waitFor(
    () => browser.execute(() => document.querySelector(".welcome-overlay") === null),
    5000,
  );
  if (!gone) throw new Error("the welcome did not close");
}

/**
 * Starts the program on a data folder the test owns and waits for its frame;
 * a first-run welcome is skipped unless `welcome` asks to keep it.
 */
export async function startInFrame(dataHome, { welcome = false } = {}) {
  const app = await startApp({ env: { XDG_DATA_HOME: dataHome } });
  if (!(await waitForFrame(app.browser))) {
    await app.stop();
    throw new Error("the frame did not appear");
  }
  if (!welcome) await skipWelcome(app.browser, dataHome);
  return app;
}

/** The program's visible top-level window. */
export function windowId() {
  return run("xdotool", ["search", "--onlyvisible", "--name", "^Quorvale$"]).split("\n")[0];
}

/** The _NET_WM_STATE atoms of the window, such as "_NET_WM_STATE_MAXIMIZED_VERT". */
export function wmState(wid) {
  const line = run("xprop", ["-id", wid, "_NET_WM_STATE"]);
  const eq = line.indexOf("=");
  return eq < 0 ? [] : line.slice(eq + 1).split(",").map((s) => s.trim()).filter(Boolean);
}

export async function waitForWmState(wid, predicate, ms = 5000) {
  let state = wmState(wid);
  const end = Date.now() + ms;
  while (!predicate(state) && Date.now() < end) {
    await sleep(100);
    state = wmState(wid);
  }
  return state;
}

/** The window's frame position and size on the screen. */
export function geometry(wid) {
  const out = run("xdotool", ["getwindowgeometry", "--shell", wid]);
  const value = (k) => Number(new RegExp(`^${k}=(\\d+)`, "m").exec(out)?.[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

/** Real pointer input through the X server. */
export const pointer = {
  moveTo: (wid, x, y) => run("xdotool", ["mousemove", "--window", wid, String(x), String(y)]),
  moveBy: (dx, dy) => run("xdotool", ["mousemove_relative", "--", String(dx), String(dy)]),
  down: () => run("xdotool", ["mousedown", "1"]),
  up: () => run("xdotool", ["mouseup", "1"]),
  doubleClick: () => run("xdotool", ["click", "--repeat", "2", "--delay", "60", "1"]),
};

/** The centre of an element, in the page's (and the undecorated window's) coordinates. */
export function centreOf(browser, selector) {
  return browser.execute((sel) => {
    const r = document.querySelector(sel)?.getBoundingClientRect();
    return r ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : null;
  }, selector);
}

/** The text on the X clipboard. */
export function clipboardText() {
  return run("xclip", ["-selection", "clipboard", "-o"]);
}
