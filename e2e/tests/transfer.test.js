// Restore and the Export & Import section in the real window: a backup
// row's Restore opens the confirmation, whose Cancel changes nothing and
// whose Restore takes a safety backup and puts the backup's collection in
// place; the Export & Import section shows its two cards.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, rmSync } from "node:fs";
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

const restoreButton = '//table[@class="settings-backup-table"]//button[normalize-space()="Restore"]';
const dialogButton = (label) => `//div[@class="settings-confirm-box"]//button[normalize-space()="${label}"]`;

const openSection = async (b, title) => {
  await (await b.$('nav button[title="Settings"]')).click();
  const tile = await b.$(`//button[@class="settings-tile"][span[@class="settings-tile-label"]="${title}"]`);
  await tile.click();
  assert.equal(await waitFor(() => text(b, ".settings-detail-title")), title);
};

describe("restoring a backup from Settings", () => {
  let app;
  let dataHome;
  let appData;
  before(async () => {
    dataHome = ownDataHome();
    appData = join(dataHome, "com.quorvale.app");
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop().catch(() => undefined);
    // The relaunched program may still be writing as it is stopped.
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  it("shows the two transfer cards", async () => {
    const b = app.browser;
    await openSection(b, "Export & Import");
    const section = await waitFor(() => text(b, ".settings-transfer"));
    assert.match(section, /Export your collection as a zip: collection\.db \+ media\/\./);
    assert.match(section, /Export collectioncollection\.db \+ media\/ → \.zipExport…/);
    assert.match(section, /Import collectionReplaces current dataImport…/);
  });

  it("asks before restoring; Cancel keeps everything, Restore puts the backup in place", async () => {
    const b = app.browser;
    const backups = join(appData, "backups");
    assert.equal(await waitFor(() => zips(backups).length === 1, 15000), true, "the launch backup");
    const sqlite = (sql) =>
      execFileSync("sqlite3", ["-cmd", ".timeout 5000", join(appData, "collection.db"), sql], { encoding: "utf8" });
    // Written after the backup: the restore must take it away again.
    sqlite("INSERT INTO settings(key, value, modified) VALUES ('after_backup', 'x', 1)");

    await openSection(b, "Backups");
    await (await b.$(restoreButton)).click();
    const dialog = await waitFor(() => text(b, ".settings-confirm-box"));
    assert.match(dialog, /^Restore this backup\?/);
    assert.match(
      dialog,
      /Your current collection will be backed up first, then overwritten\. The app will restart\./,
    );
    await (await b.$(dialogButton("Cancel"))).click();
    assert.equal(await waitFor(async () => (await text(b, ".settings-confirm-box")) === null), true);
    assert.equal(zips(backups).length, 1);

    await (await b.$(restoreButton)).click();
    await (await b.$(dialogButton("Restore"))).click();
    // A safety backup first, then the launch backup's collection.
    assert.equal(await waitFor(() => zips(backups).length === 2, 20000), true);
    assert.equal(
      await waitFor(() => sqlite("SELECT count(*) FROM settings WHERE key = 'after_backup'") === "0\n", 20000),
      true,
    );
  });
});
