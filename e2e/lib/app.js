// Starts the real Quorvale window through WebKitWebDriver and talks to it.
// Each session gets its own data and runtime folders, so tests never share
// a collection or a single-instance lock.

import { spawn } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { remote } from "webdriverio";

export const appBinary = () =>
  process.env.QV_APP_BIN ?? resolve(import.meta.dirname, "../../build/quorvale");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((res, rej) => {
    const server = createServer();
    server.once("error", rej);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => res(port));
    });
  });
}

export async function waitForDriver(port, driver) {
  for (let i = 0; i < 100; i++) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("WebKitWebDriver did not start");
}

/**
 * Launches the program (with --automation, as WebKitWebDriver does) and
 * returns the WebDriver session with the folders it uses. `env` adds to the
 * program's environment. Call stop() when done.
 */
export async function startApp({ env = {} } = {}) {
  const dataHome = mkdtempSync(join(tmpdir(), "qv-e2e-data-"));
  const runtimeDir = mkdtempSync(join(tmpdir(), "qv-e2e-run-"));
  chmodSync(runtimeDir, 0o700);
  // GSettings keeps its values in memory: no D-Bus session runs under Xvfb,
  // so the dconf backend would warn on every read and write.
  const appEnv = {
    ...process.env,
    GSETTINGS_BACKEND: "memory",
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: runtimeDir,
    ...env,
  };
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: appEnv,
    stdio: ["ignore", "ignore", "inherit"],
  });
  let browser;
  try {
    await waitForDriver(port, driver);
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      logLevel: "error",
      connectionRetryCount: 0,
      capabilities: {
        "webkitgtk:browserOptions": { binary: appBinary(), args: ["--automation"] },
        "wdio:enforceWebDriverClassic": true,
      },
    });
  } catch (e) {
    driver.kill();
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(runtimeDir, { recursive: true, force: true });
    throw e;
  }
  return {
    browser,
    dataHome,
    runtimeDir,
    appDataDir: join(dataHome, "com.quorvale.app"),
    /** The program's environment, for launching it again beside the session. */
    env: appEnv,
    async stop() {
      try {
        await browser.deleteSession();
      } catch {
        // the program may already be gone
      }
      driver.kill();
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
      rmSync(dataHome, { recursive: true, force: true });
      rmSync(runtimeDir, { recursive: true, force: true });
    },
  };
}

/**
 * Calls a host command the way the page does: a {__qv:"call"} window message
 * answered by the bridge. Resolves {ok: <parsed result>} or {err: <text>},
 * or {timeout: true} when no answer came within `timeoutMs`.
 */
export async function callHost(browser, cmd, args = {}, timeoutMs = 5000) {
  return browser.executeAsync(
    (cmd, args, timeoutMs, done) => {
      const id = Math.floor(Math.random() * 1e9);
      const timer = setTimeout(() => finish({ timeout: true }), timeoutMs);
      function finish(result) {
        clearTimeout(timer);
        window.removeEventListener("message", onMessage);
        done(result);
      }
      function onMessage(event) {
        const d = event.data;
        if (event.source !== window || !d || d.__qv !== "reply" || d.id !== id) return;
        if (typeof d.err === "string") finish({ err: d.err });
        else finish({ ok: d.ok === undefined ? null : JSON.parse(d.ok) });
      }
      window.addEventListener("message", onMessage);
      window.postMessage({ __qv: "call", id, cmd, args }, window.location.origin);
    },
    cmd,
    args,
    timeoutMs,
  );
}

/** Polls `probe` until it returns a truthy value or `ms` pass; returns the last value. */
export async function waitFor(probe, ms = 5000, step = 100) {
  const end = Date.now() + ms;
  let value = await probe();
  while (!value && Date.now() < end) {
    await sleep(step);
    value = await probe();
  }
  return value;
}

export { sleep };

/**
 * Starts recording host events in the page (window.__qvHostEvent calls),
 * also when the page installs its own receiver later; read them with
 * hostEvents().
 */
export async function recordHostEvents(browser) {
  await browser.execute(() => {
    window.__qvRecorded = [];
    let inner = window.__qvHostEvent;
    Object.defineProperty(window, "__qvHostEvent", {
      configurable: true,
      get: () => (name, payload) => {
        window.__qvRecorded.push({ name, payload: JSON.parse(payload) });
        if (inner) inner(name, payload);
      },
      set: (fn) => {
        inner = fn;
      },
    });
  });
}

/** The host events recorded since recordHostEvents(). */
export function hostEvents(browser) {
  return browser.execute(() => window.__qvRecorded ?? []);
}

/**
 * Adds a sandboxed frame (sandbox="allow-scripts", as untrusted documents
 * get) with a small document to the page and switches the session into it;
 * `browser.switchFrame(null)` returns to the page.
 */
export async function enterSandboxedFrame(browser, id) {
  await browser.execute((id) => {
    const el = document.createElement("iframe");
    el.id = id;
    el.setAttribute("sandbox", "allow-scripts");
    el.srcdoc = "<p>article</p>";
    document.body.appendChild(el);
  }, id);
  await sleep(300);
  await browser.switchFrame(await browser.$(`#${id}`));
}
