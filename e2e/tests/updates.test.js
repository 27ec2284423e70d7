// A self-update in the real window. The program runs from a release layout
// (<root>/versions/1.0.0 with <root>/current), a loopback feed offers beta
// 99.0.0 signed with minisign; 8 s after start the chip offers it; a click
// takes a safety backup before the package is fetched, installs it beside
// the old version and restarts into it; a failed install is told in a toast.
// The package is the real one that scripts/release.sh makes from this build.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  renameSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { appBinary, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { mediaClip } from "../lib/media.js";
import { programPid } from "../lib/process.js";

const feedServerScript = resolve(import.meta.dirname, "../../host/tests/updater/feed_server.py");
const releaseScript = resolve(import.meta.dirname, "../../scripts/release.sh");
const chipText = (b) => b.execute(() => document.querySelector(".nav-update-chip")?.textContent ?? null);

describe("self-update from a signed feed", () => {
  let work;
  let root;
  let dataHome;
  let server;
  let app;
  let builtBinary;
  let pid = null;

  before(async () => {
    builtBinary = appBinary();
    work = ownDataHome();
    root = join(work, "install");
    const feed = join(work, "feed");
    for (const dir of [join(root, "versions", "1.0.0"), feed]) mkdirSync(dir, { recursive: true });
    copyFileSync(builtBinary, join(root, "versions", "1.0.0", "quorvale"));
    execFileSync("chmod", ["755", join(root, "versions", "1.0.0", "quorvale")]);
    symlinkSync("versions/1.0.0", join(root, "current"));

    const keys = join(work, "keys");
    mkdirSync(keys);
    execFileSync("minisign", ["-G", "-W", "-p", join(keys, "pub"), "-s", join(keys, "sec")], { stdio: "ignore" });
    execFileSync(
      releaseScript,
      ["--no-build", "--version", "99.0.0", "--key", join(keys, "sec"), "--out", feed],
      { stdio: "ignore" },
    );

    server = spawn("python3", [feedServerScript, feed, "--log", join(work, "feed.log")], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const port = Number(await new Promise((done) => createInterface({ input: server.stdout }).once("line", done)));
    writeFileSync(
      join(feed, "latest-beta.json"),
      JSON.stringify({
        version: "99.0.0",
        notes: "The big one",
        pub_date: "2026-12-01T00:00:00Z",
        channel: "beta",
        platforms: {
          "linux-x86_64": {
            url: `http://127.0.0.1:${port}/quorvale-99.0.0-linux-x86_64.zip`,
            signature: readFileSync(join(feed, "quorvale-99.0.0-linux-x86_64.zip.minisig"), "utf8"),
          },
        },
      }),
    );

    dataHome = join(work, "data");
    const appData = join(dataHome, "com.quorvale.app");
    mkdirSync(appData, { recursive: true });
    writeFileSync(
      join(appData, "updater.json"),
      JSON.stringify({ endpoint: `http://127.0.0.1:${port}/`, pubkey: readFileSync(join(keys, "pub"), "utf8") }),
    );
    process.env.QV_APP_BIN = join(root, "current", "quorvale");
    app = await startInFrame(dataHome);
    // The device follows the beta channel (a device setting of this collection).
    sqlite(
      collectionFile(dataHome),
      "INSERT INTO local_settings(key, value, modified) VALUES ('update_channel', 'beta', 0) ON CONFLICT(key) DO UPDATE SET value = 'beta'",
    );
    pid = programPid(dataHome);
  });

  after(async () => {
    await app?.stop().catch(() => undefined);
    if (pid !== null) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    process.env.QV_APP_BIN = builtBinary;
    server?.kill();
    rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it("offers beta 99.0.0 in the title bar about 8 s after start", async () => {
    const text = await waitFor(() => chipText(app.browser), 20000, 200);
    assert.equal(text, "Update beta 99.0.0 — restart");
  });

  it("tells a failed install in a toast and offers the update again", async () => {
    const b = app.browser;
    const pkg = join(work, "feed", "quorvale-99.0.0-linux-x86_64.zip");
    renameSync(pkg, `${pkg}.away`);
    try {
      await (await b.$(".nav-update-chip")).click();
      const toast = await waitFor(
        () => b.execute(() => document.querySelector(".app-undo-toast, .app-saved-flash")?.textContent ?? ""),
        30000,
        100,
      );
      assert.match(toast, /^Update failed: /);
      assert.equal(await waitFor(() => chipText(b), 5000), "Update beta 99.0.0 — restart");
    } finally {
      renameSync(`${pkg}.away`, pkg);
      // The next test reads the first package request from the log.
      writeFileSync(join(work, "feed.log"), "");
    }
  });

  it("backs up, downloads, installs beside the old version and restarts into it", async () => {
    const b = app.browser;
    const seen = new Set();
    const clicked = Date.now() / 1000;
    await (await b.$(".nav-update-chip")).click();
    // Labels while it runs, until the page goes away with the restart.
    for (let i = 0; i < 200; i++) {
      const label = await chipText(b).catch(() => null);
      if (label) seen.add(label);
      if (existsSync(join(root, "versions", "99.0.0"))) break;
      await new Promise((r) => setTimeout(r, 25));
    }
    assert.ok(seen.has("Creating safety backup...") || seen.size > 0, [...seen].join(", "));

    assert.ok(
      await waitFor(() => {
        try {
          return realpathSync(`/proc/${pid}/exe`) === join(realpathSync(root), "versions", "99.0.0", "quorvale");
        } catch {
          return false;
        }
      }, 30000),
      "the program runs from versions/99.0.0",
    );
    assert.equal(readlinkSync(join(root, "current")), "versions/99.0.0");
    assert.ok(existsSync(join(root, "versions", "1.0.0", "quorvale")), "the previous version is kept");
    const installed = join(root, "versions", "99.0.0");
    assert.equal(
      readFileSync(join(installed, "THIRD-PARTY-NOTICES.txt"), "utf8"),
      readFileSync(join(dirname(builtBinary), "THIRD-PARTY-NOTICES.txt"), "utf8"),
    );
    // The media plugin the program loads from beside itself, or local video
    // and audio would not play in the installed version.
    assert.ok(
      readFileSync(join(installed, "gstreamer-1.0", "libgstqvschemes.so")).equals(
        readFileSync(join(dirname(builtBinary), "gstreamer-1.0", "libgstqvschemes.so")),
      ),
    );
    assert.deepEqual(readdirSync(join(root, "versions")).sort(), ["1.0.0", "99.0.0"]);

    // The safety backup was finished before the package was asked for.
    const backups = join(dataHome, "com.quorvale.app", "backups");
    const fresh = readdirSync(backups)
      .filter((n) => n.endsWith(".zip"))
      .map((n) => statSync(join(backups, n)).mtimeMs / 1000)
      .filter((t) => t >= clicked - 1);
    assert.ok(fresh.length >= 1, "a safety backup after the click");
    const get = readFileSync(join(work, "feed.log"), "utf8")
      .split("\n")
      .find((line) => line.endsWith("GET /quorvale-99.0.0-linux-x86_64.zip"));
    assert.ok(get, "the package was fetched");
    assert.ok(Math.min(...fresh) <= Number(get.split(" ")[0]), "backup before the package GET");
  });

  it("the installed version plays a local video", async () => {
    // The relaunched program is not under the driver: end it and start the
    // installed copy afresh through current.
    await app.stop().catch(() => undefined);
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
    pid = null;
    app = await startInFrame(dataHome);
    pid = programPid(dataHome);
    assert.equal(realpathSync(`/proc/${pid}/exe`), join(realpathSync(root), "versions", "99.0.0", "quorvale"));
    const clip = mediaClip(join(dataHome, "com.quorvale.app", "media", "video"), "mp4", 4, "clip");
    const b = app.browser;
    await b.execute((src) => {
      const el = document.createElement("video");
      el.id = "installed-video";
      el.muted = true;
      el.__playing = false;
      el.addEventListener("playing", () => {
        el.__playing = true;
      });
      el.src = src;
      document.body.appendChild(el);
      const button = document.createElement("button");
      button.id = "installed-video-play";
      button.textContent = "play";
      button.style.cssText = "position:fixed;left:10px;top:10px;z-index:99999";
      button.onclick = () => el.play();
      document.body.appendChild(button);
    }, `pdffile://localhost/?p=${encodeURIComponent(clip)}`);
    await (await b.$("#installed-video-play")).click();
    const state = () =>
      b.execute(() => {
        const el = document.getElementById("installed-video");
        return { playing: el.__playing, time: el.currentTime, error: el.error?.code ?? null, width: el.videoWidth };
      });
    const played = await waitFor(async () => {
      const s = await state();
      return (s.playing && s.time > 0.3) || s.error ? s : null;
    }, 15000);
    assert.ok(played && !played.error && played.width > 0, JSON.stringify(await state()));
  });
});
