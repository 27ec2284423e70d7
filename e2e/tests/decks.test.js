// The Decks area in the real window: reached from the Tools menu, it lists
// the built-in default deck; adding, weighting, mixing and deleting a deck
// show at once and land in the collection; a refused write shows its message
// and the stored value again.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";

describe("decks area", () => {
  let app;
  let dataHome;
  let db;
  before(async () => {
    dataHome = ownDataHome();
    db = collectionFile(dataHome);
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  // Each row: its name field's value, share cell, whether it is the default and can be deleted.
  const rows = () =>
    app.browser.execute(() =>
      [...document.querySelectorAll(".decks-table tbody tr")].map((tr) => ({
        name: tr.querySelector(".decks-name-input")?.value,
        share: tr.querySelector(".decks-share")?.textContent,
        isDefault: tr.querySelector("input[type=radio]")?.checked,
        deletable: [...tr.querySelectorAll("button")].some((b) => b.textContent === "Delete"),
      })),
    );
  const legend = () =>
    app.browser.execute(() =>
      [...document.querySelectorAll(".decks-legend li")].map((li) => li.textContent),
    );
  const notes = () =>
    app.browser.execute(() => [...document.querySelectorAll(".decks-note")].map((p) => p.textContent));

  it("opens from the Tools menu and lists the default deck Uncategorized", async () => {
    const b = app.browser;
    // Start elsewhere so that the menu, not the start-up area, brings Decks up.
    await (await b.$("button[aria-label='Settings']")).click();
    await waitFor(() => b.execute(() => document.querySelector(".settings-area") !== null));
    await (await b.$(".nav-tools summary")).click();
    await (await (await b.$(".nav-tools-menu")).$("button*=Decks")).click();
    const listed = await waitFor(async () => {
      const r = await rows();
      return r.length > 0 && r;
    });
    assert.deepEqual(listed, [
      { name: "Uncategorized", share: "100%", isDefault: true, deletable: false },
    ]);
    assert.equal(await b.execute(() => document.querySelector(".nav-tools").open), false);
    assert.deepEqual(await notes(), [
      "Deck mixing is off — this is a preview. Turn it on above to apply.",
    ]);
  });

  it("adds a deck with Enter, weights it, turns mixing on and deletes the deck after asking", async () => {
    const b = app.browser;
    await (await b.$("input[aria-label='New deck name']")).setValue("Greek");
    await b.keys(["Enter"]);
    await waitFor(async () => (await rows()).length === 2);
    assert.deepEqual(await legend(), ["Uncategorized 50%", "Greek 50%"]);
    assert.equal(sqlite(db, "SELECT name || ':' || weight FROM decks WHERE is_default = 0;"), "Greek:1.0");

    // A weight is stored when its field loses focus, and the mix follows.
    await (await b.$("input[aria-label='Weight of Greek']")).setValue("3");
    await b.keys(["Tab"]);
    assert.equal(
      await waitFor(async () => (await legend()).join() === "Uncategorized 25%,Greek 75%"),
      true,
    );
    assert.equal(sqlite(db, "SELECT weight FROM decks WHERE name = 'Greek';"), "3.0");

    await (await b.$(".decks-switch-row .toggle-switch")).click();
    assert.equal(
      await waitFor(() => sqlite(db, "SELECT value FROM settings WHERE key = 'deck_mix_enabled';")),
      "true",
    );
    assert.deepEqual(await notes(), []);

    // The default deck lists first, so Greek is the second row.
    const greek = (await b.$$(".decks-table tbody tr"))[1];
    await (await greek.$("button=Delete")).click();
    const dialog = await b.$("[role=alertdialog]");
    assert.equal(
      await (await dialog.$("p")).getText(),
      "Delete “Greek”? Its cards move to the default deck.",
    );
    await (await dialog.$("button=Delete")).click();
    await waitFor(async () => (await rows()).length === 1);
    assert.equal(sqlite(db, "SELECT COUNT(*) FROM decks;"), "1");
  });

  it("shows a failed write's message and the stored value again", async () => {
    const b = app.browser;
    sqlite(
      db,
      "CREATE TRIGGER no_deck_edits BEFORE UPDATE ON decks BEGIN SELECT RAISE(ABORT, 'deck edits refused'); END;",
    );
    try {
      const name = await b.$("input[aria-label='Name of Uncategorized']");
      await name.setValue("Renamed");
      await b.keys(["Tab"]);
      const message = await waitFor(() =>
        b.execute(() => document.querySelector(".decks-message")?.textContent),
      );
      assert.match(message, /deck edits refused/);
      assert.equal(await waitFor(async () => (await name.getValue()) === "Uncategorized"), true);
      assert.deepEqual((await rows()).map((r) => r.name), ["Uncategorized"]);
    } finally {
      sqlite(db, "DROP TRIGGER no_deck_edits;");
    }
  });
});
