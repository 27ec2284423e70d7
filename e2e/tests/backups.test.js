// Backups in the real window: a launch whose automatic backup fails shows
// the title bar's chip and the tile mark; the chip opens Settings > Backups,
// where "Back up now" succeeds once the cause is gone, and the chip leaves at
// the next change of area. The first launch takes a backup of its own, and
// the media cleanup's check and dialog move an old unused file to the trash.

import assert from "node:assert/strict";
import { mkdirSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { ownDataHome, startInFrame } from "../lib/frame.js";

const text = (browser, selector) =>
  browser.execute((sel) => document.querySelector(sel)?.textContent ?? null, selector);

const zips = (dir) => {
  try {
    return readdirSync(dir).filter((n) => n.endsWith(".zip"));
  } catch {
    return [];
  }
};

/** The status line once it shows something other than a progress text. */
function settledStatus(browser, progressText) {
  return waitFor(async () => {
    const status = await text(browser, ".settings-status");
    return status && status !== progressText ? status : null;
  }, 15000);
}

describe("a launch whose automatic backup fails", () => {
  let app;
  let dataHome;
  let backups;
  before(async () => {
    dataHome = ownDataHome();
    const appData = join(dataHome, "com.quorvale.app");
    mkdirSync(appData, { recursive: true, mode: 0o700 });
    backups = join(appData, "backups");
    writeFileSync(backups, "a file where the backups folder belongs");
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("shows the backup chip, and the chip opens the Backups section with the warning", async () => {
    const b = app.browser;
    const chip = await waitFor(() => text(b, ".nav-backup-chip"), 15000);
    assert.equal(chip, "⚠ Backups");
    assert.equal(
      await (await b.$(".nav-backup-chip")).getAttribute("title"),
      "Backups aren't happening (read_dir: Not a directory (os error 20)) — click to check",
    );
    await (await b.$(".nav-backup-chip")).click();
    assert.equal(await waitFor(() => text(b, ".settings-detail-title")), "Backups");
    const warning = await waitFor(() => text(b, ".settings-backup-warning"));
    assert.equal(
      warning,
      "Backups aren't happening. This launch's automatic backup failed (read_dir: Not a directory (os error 20)). " +
        "Check free disk space (and antivirus exclusions), then try Back up now — a successful backup clears this warning.",
    );
  });

  it("marks the Backups tile on the settings home page", async () => {
    const b = app.browser;
    await (await b.$("button.settings-back")).click();
    const mark = await waitFor(() =>
      b.execute(() => {
        const tile = [...document.querySelectorAll(".settings-tile")].find(
          (t) => t.querySelector(".settings-tile-label")?.textContent === "Backups",
        );
        const warn = tile?.querySelector(".settings-tile-warn");
        return warn ? { text: warn.textContent, title: warn.getAttribute("title") } : null;
      }),
    );
    assert.deepEqual(mark, { text: "⚠", title: "Backups need attention" });
  });

  it("clears the warning with Back up now once the folder can be made, and the chip at the next area", async () => {
    const b = app.browser;
    const tile = await b.$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Backups"]');
    await tile.click();
    await waitFor(() => text(b, ".settings-backup-warning"));
    rmSync(backups);
    await (await b.$("button=Back up now")).click();
    assert.equal(await settledStatus(b, "Backing up…"), "Backup saved ✓");
    assert.equal(zips(backups).length, 1);
    assert.equal(await waitFor(async () => (await text(b, ".settings-backup-warning")) === null), true);
    assert.equal(await b.execute(() => document.querySelectorAll(".settings-backup-table tbody tr").length), 1);

    assert.notEqual(await text(b, ".nav-backup-chip"), null, "the chip waits for a change of area");
    await (await b.$(".nav-tools summary")).click();
    await (await b.$('//div[@class="nav-tools-menu"]/button[normalize-space()="Decks"]')).click();
    assert.equal(await waitFor(async () => (await text(b, ".nav-backup-chip")) === null), true);
  });
});

describe("a first launch", () => {
  let app;
  let dataHome;
  let appData;
  before(async () => {
    dataHome = ownDataHome();
    appData = join(dataHome, "com.quorvale.app");
    // An old picture nothing refers to, aged past the cleanup's one-day grace.
    mkdirSync(join(appData, "media", "images"), { recursive: true });
    const old = join(appData, "media", "images", "old.png");
    writeFileSync(old, "unused");
    const threeDaysAgo = Date.now() / 1000 - 3 * 86400;
    utimesSync(old, threeDaysAgo, threeDaysAgo);
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("takes an automatic backup and shows no chip", async () => {
    assert.equal(await waitFor(() => zips(join(appData, "backups")).length === 1, 15000), true);
    assert.equal(await text(app.browser, ".nav-backup-chip"), null);
  });

  it("moves unused media to the app trash from the Reduce backup size dialog", async () => {
    const b = app.browser;
    await (await b.$('nav button[title="Settings"]')).click();
    const tile = await b.$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Backups"]');
    await tile.waitForClickable({ timeout: 5000 });
    await tile.click();
    await (await b.$("button=Check unused media…")).click();
    const dialog = await waitFor(() => text(b, ".settings-confirm-box"), 15000);
    assert.match(dialog, /Quorvale found 1 media file \(6 B\) that are not needed by your current collection or kept backups\./);
    await (await b.$("button=Move unused media to trash")).click();
    assert.equal(await settledStatus(b, "Moving unused media to app trash…"), "Moved 1 file (6 B) to app trash.");
    assert.equal(
      await text(b, ".settings-cleanup-last"),
      "Last check: 1 unused file (6 B).",
    );
    const batches = readdirSync(join(appData, "media-trash"));
    assert.equal(batches.length, 1);
    assert.deepEqual(readdirSync(join(appData, "media-trash", batches[0], "media", "images")), ["old.png"]);
  });

  it("asks before media backup is switched off", async () => {
    const mediaSwitch = '//label[@class="toggle-switch"][input[@aria-label="Include media in backups"]]';
    const b = app.browser;
    await (await b.$(mediaSwitch)).click();
    assert.match(await waitFor(() => text(b, ".settings-confirm-box")), /^Stop backing up media\?/);
    await (await b.$("button=Keep media protected")).click();
    assert.equal(await text(b, ".settings-backup-media-off"), null);
    await (await b.$(mediaSwitch)).click();
    await (await b.$("button=Turn off media backup")).click();
    assert.match(await waitFor(() => text(b, ".settings-backup-media-off")), /^⚠ Media is not being backed up\./);
  });
});
