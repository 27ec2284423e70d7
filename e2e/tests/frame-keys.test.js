// Keys and undo in the real window: the palette key, a key override stored
// before launch, and undo from Ctrl+Z and from the toast.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { sleep, startApp, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame, waitForFrame } from "../lib/frame.js";

const paletteOpen = (b) => b.execute(() => document.querySelector(".command-palette") !== null);

describe("global keys with a stored override", () => {
  let app;
  let dataHome;
  before(async () => {
    // A first run creates the collection; the override is stored between runs.
    dataHome = ownDataHome();
    const first = await startInFrame(dataHome);
    await first.stop();
    sqlite(
      collectionFile(dataHome),
      `INSERT INTO local_settings(key, value, modified) VALUES ('keybinding_overrides', '{"global.undo":"Ctrl+y"}', 0);`,
    );
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("opens the palette with Ctrl+K and closes it with Escape", async () => {
    const b = app.browser;
    await b.keys(["Control", "k"]);
    assert.ok(await waitFor(() => paletteOpen(b)), "the palette opened");
    const focused = await b.execute(() => document.activeElement?.getAttribute("aria-label"));
    assert.equal(focused, "Search commands");
    await b.keys(["Escape"]);
    assert.ok(await waitFor(async () => !(await paletteOpen(b))), "the palette closed");
  });

  it("undoes a pushed entry with the overridden key and from the toast", async () => {
    const b = app.browser;
    const push = (label) =>
      b.execute((l) => {
        window.__undone = window.__undone ?? [];
        window.__quorvaleAutomation.undoStack.push({
          label: l,
          undo: async () => {
            window.__undone.push(l);
          },
        });
      }, label);
    const toastText = () => b.execute(() => document.querySelector(".app-undo-toast, .app-saved-flash")?.textContent ?? "");

    await push("delete of 3 topics");
    assert.match(await waitFor(toastText), /delete of 3 topics/);
    // The stored override moved undo away from Ctrl+Z before the frame existed.
    await b.keys(["Control", "z"]);
    await sleep(300);
    assert.deepEqual(await b.execute(() => window.__undone), []);
    await b.keys(["Control", "y"]);
    assert.deepEqual(await waitFor(() => b.execute(() => window.__undone.length && window.__undone)), ["delete of 3 topics"]);
    assert.equal(await waitFor(async () => (await toastText()).startsWith("Undid") && toastText()), "Undid delete of 3 topics");

    await push("import of 2 sources");
    await (await b.$(".app-undo-toast .queue-undo-btn")).click();
    assert.deepEqual(
      await waitFor(() => b.execute(() => window.__undone.length === 2 && window.__undone)),
      ["delete of 3 topics", "import of 2 sources"],
    );
  });
});

describe("undo with the default key", () => {
  let app;
  before(async () => {
    app = await startApp();
    assert.ok(await waitForFrame(app.browser));
  });
  after(() => app?.stop());

  it("runs the newest entry on Ctrl+Z, but not while typing in a field", async () => {
    const b = app.browser;
    await b.execute(() => {
      window.__undone = [];
      window.__quorvaleAutomation.undoStack.push({
        label: "delete",
        undo: async () => {
          window.__undone.push("delete");
        },
      });
    });
    await b.keys(["Control", "k"]);
    await waitFor(() => paletteOpen(b));
    await b.keys(["Control", "z"]);
    await sleep(300);
    assert.deepEqual(await b.execute(() => window.__undone), [], "the search field kept Ctrl+Z");
    await b.keys(["Escape"]);
    await b.execute(() => document.activeElement?.blur());
    await b.keys(["Control", "z"]);
    assert.deepEqual(await waitFor(() => b.execute(() => window.__undone.length && window.__undone)), ["delete"]);
  });
});
