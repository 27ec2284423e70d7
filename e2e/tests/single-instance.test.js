// One running program per user: a second launch brings the first window
// forward and ends; in the release smoke-test mode the guard is off.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { appBinary, callHost, sleep, startApp, waitFor } from "../lib/app.js";

function x11(cmd, args) {
  try {
    return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
}

// The X window ids titled "Quorvale" (GTK may add a hidden leader window).
const ourWindows = () => x11("xdotool", ["search", "--name", "^Quorvale$"]).split("\n").filter(Boolean).map(Number);
const activeWindow = () => {
  const m = x11("xprop", ["-root", "_NET_ACTIVE_WINDOW"]).match(/0x[0-9a-f]+/i);
  return m ? Number.parseInt(m[0], 16) : 0;
};
const isHidden = (id) => x11("xprop", ["-id", String(id), "_NET_WM_STATE"]).includes("_NET_WM_STATE_HIDDEN");

/** Launches the program plainly; resolves {code} when it ends, or {running: child} after `ms`. */
function launchPlain(env, ms) {
  const child = spawn(appBinary(), [], { env, stdio: "ignore" });
  return new Promise((res) => {
    const timer = setTimeout(() => res({ running: child }), ms);
    child.once("exit", (code) => {
      clearTimeout(timer);
      res({ code });
    });
  });
}

async function stopChild(child) {
  if (child.exitCode !== null) return;
  child.kill("SIGTERM");
  await new Promise((r) => child.once("exit", r));
}

describe("single instance", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(() => app?.stop());

  it("a second launch un-minimises and focuses the first window, then ends", async () => {
    const b = app.browser;
    const windows = await waitFor(() => ourWindows().length > 0 && ourWindows());
    assert.ok(windows, "the window is on screen");
    assert.deepEqual(await callHost(b, "window_minimize"), { ok: null });
    const hidden = await waitFor(() => windows.some(isHidden));
    assert.ok(hidden, "the window manager minimised the window");

    const second = await launchPlain(app.env, 10000);
    assert.deepEqual(second, { code: 0 }, "the second launch ends by itself");

    const focused = await waitFor(() => windows.includes(activeWindow()) && !windows.some(isHidden));
    assert.ok(focused, "the first window is shown and active again");
    assert.ok(await waitFor(() => b.execute(() => document.hasFocus())), "the page has the focus");
  });

  const smokeCases = [
    { value: "verify", guarded: false },
    { value: "seed", guarded: false },
    { value: "Verify", guarded: true },
    { value: "seed ", guarded: true },
  ];
  for (const { value, guarded } of smokeCases) {
    it(`QUORVALE_RELEASE_SMOKE=${JSON.stringify(value)} ${guarded ? "keeps" : "lifts"} the guard`, async () => {
      const result = await launchPlain({ ...app.env, QUORVALE_RELEASE_SMOKE: value }, 4000);
      if (guarded) {
        assert.deepEqual(result, { code: 0 });
      } else {
        assert.ok(result.running, "a second instance runs beside the first");
        await stopChild(result.running);
      }
    });
  }
});

describe("relaunch", () => {
  let app;
  let pid = 0;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    // The relaunched program is no longer the driver's session: end it here.
    if (pid) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // already gone
      }
    }
    await app?.stop();
  });

  it("starts the program anew in the same process and keeps the guard", async () => {
    const before = await waitFor(() => ourWindows().length > 0 && ourWindows());
    pid = Number(x11("xdotool", ["getwindowpid", String(before.at(-1))]));
    assert.ok(pid > 0);
    // Window ids may be reused by the new program: mark the old windows.
    for (const id of before) x11("xprop", ["-id", String(id), "-f", "_QV_OLD", "8s", "-set", "_QV_OLD", "1"]);
    const marked = (id) => x11("xprop", ["-id", String(id), "_QV_OLD"]).includes('"1"');
    // The answer may be lost with the old page; what counts is the new window.
    await callHost(app.browser, "process_relaunch", {}, 1000).catch(() => {});
    const fresh = await waitFor(() => {
      const now = ourWindows().filter((id) => !marked(id));
      return now.length > 0 && now;
    }, 15000);
    assert.ok(fresh, "a new window came up");
    assert.equal(Number(x11("xdotool", ["getwindowpid", String(fresh.at(-1))])), pid, "the same process runs it");
    const second = await launchPlain(app.env, 10000);
    assert.deepEqual(second, { code: 0 }, "the relaunched program holds the single-instance lock");
  });
});
