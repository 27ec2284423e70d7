// Settings in the real window: theme changes restyle at once and are stored
// only on this device, the palette deep-links into a section, shortcuts are
// rebound by pressing keys, and copying an empty log leaves the clipboard.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { clipboardText, collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

/** Clicks the Settings tile with this title once it is shown. */
async function openSection(browser, title) {
  const tile = await browser.$(`//button[@class="settings-tile"][span[@class="settings-tile-label"]="${title}"]`);
  await tile.waitForClickable({ timeout: 5000 });
  await tile.click();
}

describe("settings", () => {
  let app;
  let dataHome;
  let db;
  before(async () => {
    dataHome = ownDataHome();
    db = collectionFile(dataHome);
    app = await startInFrame(dataHome);
    await (await app.browser.$('nav button[title="Settings"]')).click();
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  const look = () =>
    app.browser.execute(() => ({
      theme: document.documentElement.getAttribute("data-theme"),
      background: getComputedStyle(document.body).backgroundColor,
      spacing: getComputedStyle(document.documentElement).getPropertyValue("--sp-4").trim(),
    }));
  const stored = (table, key) => sqlite(db, `SELECT value FROM ${table} WHERE key = '${key}';`);

  it("cycles the theme from the title bar, restyling at once and writing local_settings only", async () => {
    const b = app.browser;
    assert.equal((await waitFor(async () => (await look()).theme && look())).background, "rgb(20, 17, 15)");
    await (await b.$(".nav-theme-toggle")).click();
    const light = await waitFor(async () => {
      const l = await look();
      return l.theme === "light" && l;
    });
    assert.equal(light.background, "rgb(247, 243, 238)");
    assert.equal(await (await b.$(".nav-theme-toggle")).getAttribute("title"), "Theme: light — click to cycle");
    assert.equal(await waitFor(() => stored("local_settings", "theme")), "light");
    assert.equal(stored("settings", "theme"), "");
  });

  it("applies a density change to the spacing of the whole page", async () => {
    const b = app.browser;
    await openSection(b, "Appearance");
    await (await b.$("button=Compact")).click();
    assert.equal(await waitFor(async () => (await look()).spacing === "0.86rem"), true);
    assert.equal(await waitFor(() => stored("local_settings", "appearance_density")), "compact");
    await (await b.$("button=Comfortable")).click();
    assert.equal(await waitFor(async () => (await look()).spacing === "1rem"), true);
  });

  it("opens Shortcuts from the palette and rebinds a key by pressing it", async () => {
    const b = app.browser;
    await b.execute(() => document.activeElement?.blur());
    await b.keys(["Control", "k"]);
    await waitFor(() => b.execute(() => document.querySelector(".command-palette input") !== null));
    await b.keys([..."hotkeys"]);
    await b.keys(["Enter"]);
    const title = await waitFor(() =>
      b.execute(() => document.querySelector(".settings-detail-title")?.textContent),
    );
    assert.equal(title, "Shortcuts");

    const paletteRow = await b.$("tr*=Open command palette");
    const keyButton = await paletteRow.$(".settings-shortcut-key");
    await keyButton.click();
    assert.equal(await keyButton.getText(), "Press keys");
    await b.keys(["Control", "j"]);
    assert.equal(await waitFor(async () => (await keyButton.getText()) === "Ctrl + j"), true);
    assert.equal(
      await waitFor(() => stored("local_settings", "keybinding_overrides")),
      '{"global.commandPalette":"Ctrl+j"}',
    );
    const status = await waitFor(() => b.execute(() => document.querySelector(".settings-status")?.textContent));
    assert.equal(status, "Shortcut saved");

    // A key of the same context is refused with the conflict message.
    await keyButton.click();
    await b.keys(["F11"]);
    assert.equal(
      await waitFor(() =>
        b.execute(() => {
          const s = document.querySelector(".settings-status")?.textContent ?? "";
          return s.startsWith("F11") && s;
        }),
      ),
      "F11 is already used by Toggle fullscreen in Global.",
    );

    await (await paletteRow.$("button=Reset")).click();
    assert.equal(await waitFor(() => stored("local_settings", "keybinding_overrides") === "{}"), true);
  });

  it("leaves the clipboard alone when no diagnostics were recorded", async () => {
    const b = app.browser;
    // xclip stays behind to own the selection: it must not hold our pipes.
    execFileSync("xclip", ["-selection", "clipboard", "-i"], {
      input: "kept text",
      stdio: ["pipe", "ignore", "ignore"],
    });
    await sleep(200);
    await (await b.$("button=← All settings")).click();
    await openSection(b, "Updates");
    await (await b.$("button=Copy diagnostics")).click();
    const status = await waitFor(() =>
      b.execute(() => {
        const s = document.querySelector(".settings-status")?.textContent ?? "";
        return s !== "Preparing diagnostics..." && s;
      }),
    );
    assert.equal(status, "No diagnostics have been recorded yet.");
    assert.equal(clipboardText(), "kept text");
  });
});
