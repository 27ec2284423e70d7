// Desktop input for end-to-end tests: answering the program's file dialogs by
// typing into them, and dragging files onto the window from a small GTK drag
// source (tools/drag_source.py), both through xdotool.

import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { resolve } from "node:path";
import { sleep, waitFor } from "./app.js";

/** xdotool's answer, or "" when it fails (a window that is gone). */
export const xdotool = (...args) => {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
  } catch {
    return "";
  }
};

// Waits for the dialog titled `title`, then types keys into it. A file chooser
// that is still filling its view may drop the first keys, so the keys are
// typed again while the dialog stays open.
export async function answerDialog(title, keys) {
  const find = () => xdotool("search", "--name", `^${title}$`).split("\n")[0];
  const id = await waitFor(find, 10000);
  assert.ok(id, `dialog "${title}" appeared`);
  for (let attempt = 0; attempt < 4 && find(); attempt++) {
    xdotool("windowactivate", "--sync", id);
    await sleep(500 + attempt * 500);
    for (const k of keys) {
      if (k.type) xdotool("type", "--delay", "20", k.type);
      else xdotool("key", k.key);
      await sleep(250);
    }
    await waitFor(() => !find(), 3000);
  }
}

const python = "/usr/bin/python3";
const dragSourceScript = resolve(import.meta.dirname, "../tools/drag_source.py");

export const hasGtkPython =
  spawnSync(python, ["-c", "import gi; gi.require_version('Gtk', '3.0')"], { stdio: "ignore" }).status === 0;

/** Starts the drag source window for `items` (paths or addresses); kill() it when done. */
export async function startDragSource(items) {
  const child = spawn(python, [dragSourceScript, ...items], { stdio: ["ignore", "pipe", "ignore"] });
  await new Promise((r) => child.stdout.once("data", r));
  await sleep(300);
  return child;
}

// The page's window: the largest window titled "Quorvale", as {x, y, w, h}.
export function appWindowBox() {
  let best = null;
  for (const id of xdotool("search", "--name", "^Quorvale$").split("\n").filter(Boolean)) {
    const g = xdotool("getwindowgeometry", "--shell", id);
    const v = Object.fromEntries(g.split("\n").map((l) => l.split("=")));
    const box = { x: +v.X, y: +v.Y, w: +v.WIDTH, h: +v.HEIGHT };
    if (!best || box.w * box.h > best.w * best.h) best = box;
  }
  return best;
}

// Presses on the drag source at the screen's top-left corner and moves the
// pointer through `points` (screen coordinates); releases when `drop`, else
// moves back out first.
export async function dragTo(points, drop) {
  xdotool("mousemove", "100", "100");
  xdotool("mousedown", "1");
  for (const [x, y] of points) {
    xdotool("mousemove", String(x), String(y));
    await sleep(60);
  }
  if (!drop) {
    xdotool("mousemove", "100", "100");
    await sleep(200);
  }
  xdotool("mouseup", "1");
  await sleep(500);
}
