// Obsidian vaults in the real window, as a new user links one: the vault is
// found by "Auto-detect vaults" in Settings, "Sync now" brings its card
// in, an edit saved on disk reaches "Linked cards" without asking, and the
// card's "Open in Obsidian" hands its link to the desktop's handler for
// obsidian: links (a fake one) as one argument.

import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp, waitFor } from "../lib/app.js";
import { collectionFile, skipWelcome, sqlite, waitForFrame } from "../lib/frame.js";
import { clickButton, DAY, reopenStudy, shownCard } from "../lib/study.js";

describe("Obsidian vaults", () => {
  let app;
  let dataHome;
  let config;
  let home;
  let vault;
  let record;
  const b = () => app.browser;
  const text = (selector) => b().execute((s) => document.querySelector(s)?.textContent ?? null, selector);
  const linkedCards = () => text('[data-figure="linked-cards"]');

  before(async () => {
    dataHome = mkdtempSync(join(tmpdir(), "qv-e2e-obsidian-"));
    config = mkdtempSync(join(tmpdir(), "qv-e2e-config-"));
    home = mkdtempSync(join(tmpdir(), "qv-e2e-home-"));
    vault = join(home, "Documents", "Study vault");
    mkdirSync(vault, { recursive: true });
    mkdirSync(join(vault, ".obsidian"));
    writeFileSync(join(vault, "Biology.md"), "---\ntags: [quorvale]\n---\n# Cells\nWhat is a cell?\n?\nThe unit of life.\n");
    mkdirSync(join(vault, "Archive"));
    writeFileSync(join(vault, "Archive", "old.md"), "Old notes.\n");
    record = join(config, "argv");
    const handler = join(config, "fake-obsidian");
    writeFileSync(handler, `#!/bin/sh\nfor a in "$@"; do printf '%s\\0' "$a"; done > "${record}.tmp" && mv "${record}.tmp" "${record}"\n`);
    chmodSync(handler, 0o700);
    mkdirSync(join(dataHome, "applications"));
    writeFileSync(
      join(dataHome, "applications", "fake-obsidian.desktop"),
      `[Desktop Entry]\nType=Application\nName=Fake Obsidian\nExec=${handler} %u\nMimeType=x-scheme-handler/obsidian;\n`,
    );
    writeFileSync(join(config, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/obsidian=fake-obsidian.desktop\n");
    app = await startApp({ env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: config, HOME: home } });
    assert.ok(await waitForFrame(app.browser), "the frame appeared");
    await skipWelcome(app.browser, dataHome);
  });
  after(async () => {
    await app?.stop();
    for (const dir of [dataHome, config, home]) rmSync(dir, { recursive: true, force: true });
  });

  it("links a vault in Settings and syncs it on request", async () => {
    await (await b().$("button[aria-label='Settings']")).click();
    const tile = await b().$('//button[@class="settings-tile"][span[@class="settings-tile-label"]="Obsidian"]');
    await tile.waitForClickable({ timeout: 5000 });
    await tile.click();
    // Linked the way a new user finds a vault: auto-detect in the home folder.
    await clickButton(b(), "Auto-detect vaults");
    const box = await b().$(".obsidian-candidate input[type=checkbox]");
    await box.waitForClickable({ timeout: 10000 });
    await box.click();
    await clickButton(b(), "Add selected");
    const shown = await waitFor(() => text(".obsidian-vault"), 10000);
    assert.ok(shown, "the vault card is shown");
    await clickButton(b(), "Sync now");
    assert.equal(await waitFor(async () => ((await linkedCards()) === "1" ? "1" : null), 10000), "1");
    const db = collectionFile(dataHome);
    assert.equal(sqlite(db, "SELECT title FROM sources WHERE type = 'obsidian'"), "Biology");
  });

  it("keeps a picked folder, drops an edit on Escape, and gives each option its tooltip", async () => {
    const stored = () =>
      JSON.parse(sqlite(collectionFile(dataHome), "SELECT value FROM local_settings WHERE key = 'obsidian_vaults'"))[0];
    const ignore = await b().$("input[aria-label='Ignore folders']");
    await ignore.click();
    await b().keys([..."Templates, Arc"]);
    const pick = await b().$("//div[@class='obsidian-suggestions']/button[.='Archive']");
    await pick.waitForExist({ timeout: 5000 });
    await pick.click();
    const picked = await waitFor(() => {
      const folders = stored().excludedFolders;
      return folders?.length ? folders : null;
    }, 5000);
    assert.deepEqual(picked, ["Templates", "Archive"]);

    const tags = await b().$("input[aria-label='Topic tags']");
    await tags.click();
    await b().keys([..." school", "Escape"]);
    assert.equal(await tags.getValue(), "quorvale");
    await (await b().$("h1, h2")).click().catch(() => undefined);
    assert.deepEqual(stored().topicTags, ["quorvale"]);

    const titles = await b().execute(() =>
      [...document.querySelectorAll(".obsidian-vault .btn-group button")].map((x) => [x.textContent, x.title]),
    );
    const titleOf = new Map(titles);
    assert.match(titleOf.get("Show"), /^Import loose notes/);
    assert.match(titleOf.get("Hide"), /^Ignore loose root-level notes/);
    assert.match(titleOf.get("No-write"), /^No-write: Quorvale never changes the vault/);
    assert.match(titleOf.get("eid"), /^Best for renames and moves/);
  });

  it("grows Linked cards when a note is edited on disk", async () => {
    writeFileSync(
      join(vault, "Biology.md"),
      "---\ntags: [quorvale]\n---\n# Cells\nWhat is a cell?\n?\nThe unit of life.\n\nWhat holds the DNA?\n?\nThe nucleus.\n",
    );
    assert.equal(await waitFor(async () => ((await linkedCards()) === "2" ? "2" : null), 20000), "2");
  });

  it("opens a card's note in Obsidian from the review session", async () => {
    const db = collectionFile(dataHome);
    const now = Date.now();
    sqlite(
      db,
      `UPDATE items SET state='review', reps=3, stability=5, difficulty=5, scheduled_days=5, last_review=${now - 5 * DAY}, due=${now - DAY};`,
    );
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    // The card is on screen once the session has settled on it.
    assert.ok(await waitFor(() => shownCard(b()), 10000), "a card is shown");
    const open = await b().$(".review-card .card-source button.obsidian-open-btn");
    await open.waitForClickable({ timeout: 10000 });
    assert.equal(await open.getText(), "Open in Obsidian - Cells");
    await open.click();
    assert.ok(await waitFor(() => existsSync(record), 10000), "the handler ran");
    const argv = readFileSync(record, "utf8").split("\0").slice(0, -1);
    assert.deepEqual(argv, ["obsidian://open?vault=" + encodeURIComponent(vault.split("/").pop()) + "&file=Biology#Cells"]);
  });

  it("opens a source's note in Obsidian from its Contents pane", async () => {
    const db = collectionFile(dataHome);
    rmSync(record, { force: true });
    const vaultTopic = sqlite(db, "SELECT id FROM topics WHERE json_extract(locator,'$.kind') = 'obsidian-folder'");
    const root = sqlite(db, "SELECT id FROM topics WHERE json_extract(locator,'$.kind') = 'obsidian-root'");
    for (const el of await b().$$(".nav-tabs button.nav-tab"))
      if ((await el.getText()).trim() === "Contents") await el.click();
    const row = (id) => b().$(`[data-node-key="topic:${id}"]`);
    await (await row(vaultTopic)).waitForExist({ timeout: 10000 });
    await (await b().$(`[data-node-key="topic:${vaultTopic}"] .contents-toggle`)).click();
    await (await row(root)).waitForClickable({ timeout: 10000 });
    await (await row(root)).click();
    await clickButton(b(), "Open in Obsidian");
    assert.ok(await waitFor(() => existsSync(record), 10000), "the handler ran");
    const argv = readFileSync(record, "utf8").split("\0").slice(0, -1);
    assert.deepEqual(argv, [`obsidian://open?vault=${encodeURIComponent("Study vault")}&file=Biology`]);
  });

  it("opens a card's note in Obsidian from the Queue area", async () => {
    rmSync(record, { force: true });
    await (await b().$(".nav-tools summary")).click();
    await (await (await b().$(".nav-tools-menu")).$("button*=Queue")).click();
    await clickButton(b(), "Cards");
    const open = await b().$(".queue-card-row button[aria-label='Open in Obsidian']");
    await open.waitForClickable({ timeout: 10000 });
    await open.click();
    assert.ok(await waitFor(() => existsSync(record), 10000), "the handler ran");
    const argv = readFileSync(record, "utf8").split("\0").slice(0, -1);
    assert.match(argv.join("|"), /^obsidian:\/\/open\?vault=Study%20vault&file=Biology#Cells$/);
  });
});
