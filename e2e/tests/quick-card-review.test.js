// From writing to reviewing in one pass through the real window: Quick card
// makes a basic card and a cloze (Ctrl+Shift+C, Ctrl+Enter) whose stored
// fields are exact; Study offers the new cards of today at once; a grade key
// before the reveal does nothing, Enter reveals, 3 and 1 grade, z undoes the
// last grade; the log then holds one row and the first card's schedule is
// what ts-fsrs run directly gives.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { Rating } from "../../ui/node_modules/ts-fsrs/dist/index.mjs";
import { waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import {
  cardSchedule,
  clickButton,
  fsrsAfterGradingNew,
  key,
  press,
  reviewLog,
  shownCard,
  typeIntoField,
  waitForCard,
} from "../lib/study.js";

describe("from Quick card to a graded review", () => {
  let app;
  let dataHome;
  let db;
  const b = () => app.browser;
  const logRows = () => sqlite(db, "SELECT COUNT(*) FROM review_log;");

  before(async () => {
    dataHome = ownDataHome();
    db = collectionFile(dataHome);
    app = await startInFrame(dataHome);
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("writes two cards, then reviews, grades and undoes them", async () => {
    await clickButton(b(), "Add");
    await clickButton(b(), "Quick card");
    assert.ok(await waitFor(() => b().execute(() => !!document.querySelector(".card-editor-modal"))));
    await typeIntoField(b(), "card-editor-field-front", "What is 2+2?");
    await typeIntoField(b(), "card-editor-field-back", "4");
    await b().keys(["Control", "Enter"]);
    assert.ok(await waitFor(() => sqlite(db, "SELECT COUNT(*) FROM items;") === "1", 8000));

    await clickButton(b(), "Cloze deletion");
    await typeIntoField(b(), "card-editor-field-clozeText", "Paris is the capital of France");
    await press(b(), ["Home"]);
    await press(b(), ["Shift", "ArrowRight"], 5);
    await press(b(), ["Control", "Shift", "c"]);
    await b().keys(["Control", "Enter"]);
    assert.ok(await waitFor(() => sqlite(db, "SELECT COUNT(*) FROM items;") === "2", 8000));
    assert.deepEqual(sqlite(db, "SELECT fields FROM items ORDER BY created, rowid;").split("\n"), [
      '{"front":"What is 2+2?","back":"4"}',
      '{"kind":"cloze","text":"{{c1::Paris}} is the capital of France"}',
    ]);
    await clickButton(b(), "Cancel");

    // New cards start the next study day; Study offers to bring today's in now.
    await (await b().$(".nav-tabs button.nav-tab")).click();
    await clickButton(b(), "Study them now");
    const first = await waitFor(() => shownCard(b()), 10000);
    assert.equal(first?.revealed, "false");
    await key(b(), "3");
    assert.deepEqual(await shownCard(b()), first);
    assert.equal(logRows(), "0");

    const before = cardSchedule(db, first.id);
    await key(b(), "Enter");
    assert.deepEqual(await shownCard(b()), { id: first.id, revealed: "true" });
    await key(b(), "3");
    const second = await waitFor(async () => {
      const c = await shownCard(b());
      return c && c.id !== first.id && c;
    });
    assert.equal(second?.revealed, "false");
    await key(b(), "Enter");
    await key(b(), "1");
    assert.ok(await waitFor(() => logRows() === "2"));
    await key(b(), "z");
    assert.ok(await waitFor(() => logRows() === "1"));
    assert.deepEqual(await waitForCard(b(), second.id), { id: second.id, revealed: "true" });

    const log = reviewLog(db);
    assert.deepEqual(
      log.map((l) => [l.item, l.rating, l.state]),
      [[first.id, 3, "new"]],
    );
    assert.deepEqual(cardSchedule(db, first.id), fsrsAfterGradingNew(before, log[0].review, Rating.Good));
    assert.equal(sqlite(db, `SELECT state FROM items WHERE id = '${second.id}';`), "new");
  });
});
