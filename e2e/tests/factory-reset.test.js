// The Danger Zone in the real window: each reset is armed only by its exact
// phrase; the factory reset takes a safety backup, erases the collection and
// restarts the program on an empty one; the full reset also erases the
// internal backups but never what lies outside our folders.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, afterEach, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { ownDataHome, startInFrame } from "../lib/frame.js";
import { programPid, webProcessPids } from "../lib/process.js";

const text = (browser, selector) =>
  browser.execute((sel) => document.querySelector(sel)?.textContent ?? null, selector);
const zips = (dir) => (existsSync(dir) ? readdirSync(dir).filter((n) => n.endsWith(".zip")) : []);
const dialogButton = (label) =>
  `//div[contains(@class,"settings-confirm-box")]//button[normalize-space()="${label}"]`;
const sectionButton = (label) => `//div[contains(@class,"settings-danger")]//button[normalize-space()="${label}"]`;

async function openDangerZone(b) {
  await (await b.$('nav button[title="Settings"]')).click();
  await (await b.$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Danger Zone"]')).click();
  assert.equal(await waitFor(() => text(b, ".settings-detail-title")), "Danger Zone");
}

async function typePhrase(b, phrase) {
  const input = await b.$(".settings-confirm-box input");
  await input.clearValue();
  if (phrase !== "") await input.setValue(phrase);
}

// The relaunch runs the program anew in its own process (exec): the sign of
// a new start is a new web process.
const restarted = (home, firstWeb) =>
  waitFor(() => {
    const pid = programPid(home);
    const web = pid === null ? [] : webProcessPids(pid);
    return web.length > 0 && web.every((p) => !firstWeb.includes(p));
  }, 30000);

const confirmEnabled = async (b, label) => (await b.$(dialogButton(label))).isEnabled();

describe("the Danger Zone", () => {
  const homes = [];
  let app;
  afterEach(async () => {
    await app?.stop().catch(() => undefined);
    app = null;
    // The relaunched program is no child of the driver: end it here.
    for (const home of homes) {
      const pid = programPid(home);
      if (pid !== null) process.kill(pid, "SIGKILL");
    }
  });
  after(() => {
    for (const home of homes) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it("arms the factory reset by RESET only, then restarts on an empty collection after a safety backup", async () => {
    const home = ownDataHome();
    homes.push(home);
    const appData = join(home, "com.quorvale.app");
    app = await startInFrame(home);
    const b = app.browser;
    const db = join(appData, "collection.db");
    // The new program creates the file before its tables: until then, not yet.
    const emptyCollection = () => {
      try {
        return existsSync(db) && sqlite("SELECT count(*) FROM sources") === "0\n";
      } catch {
        return false;
      }
    };
    const sqlite = (sql) =>
      execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, sql], { encoding: "utf8" });
    assert.equal(await waitFor(() => zips(join(appData, "backups")).length === 1, 15000), true, "launch backup");
    sqlite("INSERT INTO sources(id, type, title, created, modified) VALUES ('s1', 'article', 'Kept?', 1, 1)");
    const firstWeb = webProcessPids(programPid(home));

    await openDangerZone(b);
    const section = await waitFor(() => text(b, ".settings-danger"));
    assert.match(section, /The normal factory reset is recoverable from the Backups panel/);
    await (await b.$(sectionButton("Factory reset…"))).click();
    assert.match(await waitFor(() => text(b, ".settings-confirm-box")), /^Factory reset this collection\?/);
    for (const [typed, armed] of [
      ["", false],
      ["reset", false],
      ["RESET ", true],
      ["RESETX", false],
      ["RESET", true],
    ]) {
      await typePhrase(b, typed);
      assert.equal(await confirmEnabled(b, "Factory reset collection"), armed, JSON.stringify(typed));
    }
    await (await b.$(dialogButton("Factory reset collection"))).click();

    // A new start on a new, empty collection; the safety backup beside the launch one.
    assert.ok(await restarted(home, firstWeb), "the program restarted");
    assert.equal(await waitFor(() => emptyCollection(), 30000), true);
    assert.ok(zips(join(appData, "backups")).length >= 2, "a safety backup was taken");
    assert.equal(readFileSync(join(appData, ".legacy-migration-complete"), "utf8"), "reset-or-migrated\n");
  });

  it("erases collection and internal backups, never a file of that name, a link's target or an outside folder", async () => {
    const home = ownDataHome();
    homes.push(home);
    const appData = join(home, "com.quorvale.app");
    const outside = join(home, "external");
    mkdirSync(join(outside, "Quorvale-Backups"), { recursive: true });
    writeFileSync(join(outside, "Quorvale-Backups", "keep.zip"), "external backup");
    app = await startInFrame(home);
    const b = app.browser;
    assert.equal(await waitFor(() => zips(join(appData, "backups")).length === 1, 15000), true);
    writeFileSync(join(appData, "media.import-old-x"), "a file");
    mkdirSync(join(appData, "media.import-old-1"));
    symlinkSync(outside, join(appData, "media.import-old-link"));
    const firstWeb = webProcessPids(programPid(home));

    await openDangerZone(b);
    await (await b.$(sectionButton("Erase collection and backups…"))).click();
    await typePhrase(b, "delete all backups");
    assert.equal(await confirmEnabled(b, "Erase collection and backups"), false);
    await typePhrase(b, "DELETE ALL BACKUPS");
    await (await b.$(dialogButton("Erase collection and backups"))).click();

    assert.ok(await restarted(home, firstWeb), "the program restarted");
    assert.equal(existsSync(join(appData, "media.import-old-1")), false);
    assert.equal(readFileSync(join(appData, "media.import-old-x"), "utf8"), "a file");
    assert.equal(readFileSync(join(outside, "Quorvale-Backups", "keep.zip"), "utf8"), "external backup");
    // Only the relaunched program's own start-up backup may be there now.
    assert.ok(zips(join(appData, "backups")).length <= 1);
  });
});
