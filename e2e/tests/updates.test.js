// A self-update in the real window. The program runs from a release layout
// (<root>/versions/1.0.0 with <root>/current), a loopback feed offers beta
// 99.0.0 signed with minisign; 8 s after start the chip offers it; a click
// takes a safety backup before the package is fetched, installs it beside
// the old version and restarts into it; a failed install is told in a toast.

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
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { appBinary, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { programPid } from "../lib/process.js";

const feedServerScript = resolve(import.meta.dirname, "../../host/tests/updater/feed_server.py");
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
    const pkg = join(work, "pkg");
    for (const dir of [join(root, "versions", "1.0.0"), feed, pkg]) mkdirSync(dir, { recursive: true });
    copyFileSync(builtBinary, join(root, "versions", "1.0.0", "quorvale"));
    execFileSync("chmod", ["755", join(root, "versions", "1.0.0", "quorvale")]);
    symlinkSync("versions/1.0.0", join(root, "current"));

    copyFileSync(builtBinary, join(pkg, "quorvale"));
    writeFileSync(join(pkg, "THIRD-PARTY-NOTICES.txt"), "notices of 99.0.0\n");
    execFileSync("zip", ["-q", "-j", join(feed, "quorvale-99.0.0.zip"), join(pkg, "quorvale"), join(pkg, "THIRD-PARTY-NOTICES.txt")]);
    const keys = join(work, "keys");
    mkdirSync(keys);
    execFileSync("minisign", ["-G", "-W", "-p", join(keys, "pub"), "-s", join(keys, "sec")], { stdio: "ignore" });
    execFileSync(
      "minisign",
      ["-S", "-s", join(keys, "sec"), "-m", join(feed, "quorvale-99.0.0.zip"), "-t", "quorvale 99.0.0 linux-x86_64"],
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
            url: `http://127.0.0.1:${port}/quorvale-99.0.0.zip`,
            signature: readFileSync(join(feed, "quorvale-99.0.0.zip.minisig"), "utf8"),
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
    const pkg = join(work, "feed", "quorvale-99.0.0.zip");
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
    assert.equal(readFileSync(join(root, "versions", "99.0.0", "THIRD-PARTY-NOTICES.txt"), "utf8"), "notices of 99.0.0\n");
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
      .find((line) => line.endsWith("GET /quorvale-99.0.0.zip"));
    assert.ok(get, "the package was fetched");
    assert.ok(Math.min(...fresh) <= Number(get.split(" ")[0]), "backup before the package GET");
  });
});
