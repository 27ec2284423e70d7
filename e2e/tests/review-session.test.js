// The review session in the real window beyond grading: Edit rewrites the
// card on screen through the card editor and leaves its schedule and tags
// alone; a suspended leech is rewritten and made active again from its
// dialog; the topic bar sends typed days and saves a typed A-Factor; a
// default study plan with a pomodoro shows its block and focus time, writes
// its limits and breaks when the focus time is over.

import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, afterEach, before, describe, it } from "node:test";
import { sleep, waitFor } from "../lib/app.js";
import { collectionFile, ownDataHome, sqlite, startInFrame } from "../lib/frame.js";
import { selectInTextSurface, textSurfaceState } from "../lib/textSurface.js";
import {
  clickButton,
  DAY,
  insertRows,
  key,
  press,
  reopenStudy,
  typeIntoField,
  waitForCard,
} from "../lib/study.js";

const SCHEDULE =
  "SELECT json_object('due', due, 'state', state, 'stability', stability, 'difficulty', difficulty, 'reps', reps, 'lapses', lapses, 'last_review', last_review, 'queue_status', queue_status) FROM items WHERE id = ";

describe("review session", () => {
  let app;
  let dataHome;
  let db;
  const b = () => app.browser;
  const text = (selector) =>
    b().execute((s) => document.querySelector(s)?.textContent ?? null, selector);

  /** Everything the earlier tests left due is pushed a year on. */
  const pushAway = () =>
    sqlite(db, `UPDATE items SET due = due + 365 * ${DAY}; UPDATE topics SET due = due + 365 * ${DAY};`);

  /** A seen card due yesterday (plus `card`'s own columns). */
  function addDueCard(card) {
    const now = Date.now();
    insertRows(db, "items", [
      {
        state: "review",
        queue_status: "normal",
        stability: 5,
        difficulty: 5,
        reps: 3,
        lapses: 0,
        scheduled_days: 5,
        last_review: now - 5 * DAY,
        due: now - DAY,
        created: now - 10 * DAY,
        modified: now - 5 * DAY,
        ...card,
        fields: JSON.stringify(card.fields),
      },
    ]);
  }

  async function replaceField(field, value) {
    await (await b().$(`.card-editor-field-${field} .cm-content`)).click();
    await b().keys(["Control", "a"]);
    await b().keys(["Backspace"]);
    await typeIntoField(b(), `card-editor-field-${field}`, value);
  }

  const editorOpen = () => b().execute(() => document.querySelector(".card-editor-modal") !== null);

  before(async () => {
    dataHome = ownDataHome();
    db = collectionFile(dataHome);
    app = await startInFrame(dataHome);
    sqlite(
      db,
      "INSERT INTO local_settings(key, value) VALUES ('review_show_card_stats', 'true'); INSERT INTO settings(key, value) VALUES ('review_leech_threshold', '2');",
    );
  });
  // A failed test leaves its session: the next one starts from the Study page.
  afterEach(async () => {
    const done = await b().$("button=← Done reviewing");
    if (await done.isExisting()) await done.click();
  });
  after(async () => {
    await app?.stop();
    rmSync(dataHome, { recursive: true, force: true });
  });

  it("edits the card on screen, keeping its schedule and tags", async () => {
    const now = Date.now();
    insertRows(db, "sources", [{ id: "src", type: "article", title: "Geography", created: now, modified: now }]);
    insertRows(db, "topics", [
      { id: "peru", source_id: "src", title: "Peru", content: "About Peru", due: now + 100 * DAY, created: now, modified: now },
    ]);
    pushAway();
    addDueCard({ id: "edit-me", parent_id: "peru", fields: { front: "Capital of Peru?", back: "Lima" } });
    insertRows(db, "tags", [{ id: "tag-geo", name: "geo", created: now, modified: now }]);
    insertRows(db, "object_tags", [{ tag_id: "tag-geo", object_type: "item", object_id: "edit-me" }]);
    const before = sqlite(db, `${SCHEDULE}'edit-me';`);

    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitForCard(b(), "edit-me"));
    assert.equal(await waitFor(() => text(".review-stats")), "S: 5.0d · D: 5.00 · R: 3 · L: 0 · review");
    // Markdown views bring their bidirectional stylesheet without the reader frame.
    assert.equal(
      await waitFor(() =>
        b().execute(() => {
          const p = document.querySelector(".review-card .markdown-view p");
          return document.getElementById("bw-bidi-content-style") && p ? getComputedStyle(p).unicodeBidi : null;
        }),
      ),
      "plaintext",
    );

    await b().execute(() =>
      window.addEventListener("quorvale:open-in-reader", (e) => {
        window.__openInReader = e.detail;
      }),
    );
    await clickButton(b(), "Review the concept ↗");
    assert.deepEqual(await b().execute(() => window.__openInReader), {
      sourceId: "src",
      topicId: "peru",
      cardId: "edit-me",
      returnToReview: true,
    });
    // Contents opens the concept's source in its reader (this article has no
    // saved file) over the area only: the title bar stays in reach.
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".contents-full-reader .reader-skeleton") !== null), 10000));
    assert.ok(await waitFor(async () => (await text(".contents-full-reader"))?.includes("No content saved for this source.")));
    assert.equal(
      await b().execute(() => {
        const r = document.querySelector("button[aria-label='Settings']").getBoundingClientRect();
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.closest("button")?.getAttribute("aria-label");
      }),
      "Settings",
    );
    // Closing that reader comes back to the session, on the same card.
    await clickButton(b(), "← Back to review item");
    assert.ok(
      await waitFor(() =>
        b().execute(() => {
          const card = document.querySelector(".review-card");
          return card?.offsetParent != null && card.getAttribute("data-card-id") === "edit-me" && card.getAttribute("data-revealed") === "false";
        }),
      ),
    );
    assert.equal(await text(".review-stats"), "S: 5.0d · D: 5.00 · R: 3 · L: 0 · review");

    await key(b(), "e");
    assert.ok(await waitFor(editorOpen));
    const header = await text(".card-editor-modal");
    assert.match(header, /Rewrite card/);
    assert.match(header, /Editing this card — content only, your schedule is untouched/);
    // Keys of the session rest while the editor is open.
    await key(b(), "Escape");
    assert.equal(await editorOpen(), false);
    await key(b(), "e");
    assert.ok(await waitFor(editorOpen));
    await replaceField("back", "Lima, on the coast");
    await b().keys(["Control", "Enter"]);
    assert.ok(await waitFor(async () => !(await editorOpen())));

    assert.equal(
      sqlite(db, "SELECT fields FROM items WHERE id = 'edit-me';"),
      '{"front":"Capital of Peru?","back":"Lima, on the coast"}',
    );
    assert.equal(sqlite(db, `${SCHEDULE}'edit-me';`), before);
    assert.equal(sqlite(db, "SELECT tag_id FROM object_tags WHERE object_id = 'edit-me';"), "tag-geo");
    await key(b(), "Enter");
    assert.ok(await waitFor(async () => (await text(".review-card"))?.includes("Lima, on the coast")));
    await key(b(), "3");
    assert.ok(await waitFor(() => sqlite(db, "SELECT COUNT(*) FROM review_log;") === "1"));
  });

  it("rewrites a suspended leech from its dialog and makes it active again", async () => {
    pushAway();
    addDueCard({ id: "leech", lapses: 1, fields: { front: "Hard one", back: "Answer" } });
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitForCard(b(), "leech"));
    await key(b(), "Enter");
    await key(b(), "1");
    assert.ok(await waitFor(async () => (await text("[role='alertdialog']"))?.includes("Hard card suspended")));
    assert.match(await text("[role='alertdialog']"), /This card has lapsed 2×/);
    assert.equal(sqlite(db, "SELECT queue_status FROM items WHERE id = 'leech';"), "suspended");

    await clickButton(b(), "Edit card");
    assert.ok(await waitFor(editorOpen));
    assert.match(await text(".card-editor-modal"), /Rewriting a hard card - make it stick/);
    await replaceField("front", "Easier one");
    await b().keys(["Control", "Enter"]);
    assert.ok(
      await waitFor(() => sqlite(db, "SELECT queue_status FROM items WHERE id = 'leech';") === "normal"),
    );
    assert.equal(sqlite(db, "SELECT json_extract(fields, '$.front') FROM items WHERE id = 'leech';"), "Easier one");
    assert.ok(await waitFor(async () => (await text(".review-end"))?.includes("Queue clear")));
    assert.equal(await b().execute(() => document.querySelector("[role='alertdialog']")), null);
  });

  it("sends typed days with Next rep, undoes it, and saves a typed A-Factor", async () => {
    pushAway();
    const now = Date.now();
    insertRows(db, "topics", [
      { id: "topic", title: "A note", content: "Read me", interval: 4, a_factor: 2, due: now - DAY, created: now - 9 * DAY, modified: now - DAY },
    ]);
    const stored = () => JSON.parse(sqlite(db, "SELECT json_object('interval', interval, 'a_factor', a_factor, 'due', due) FROM topics WHERE id = 'topic';"));
    const before = stored();
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".review-topic[data-topic-id='topic']") !== null), 10000));
    assert.equal(await text(".review-comes-back"), "comes back in ~8 days");

    const days = await b().$("input[aria-label='Days until next rep']");
    assert.equal(await days.getValue(), "8");
    await days.click();
    await b().keys(["Control", "a"]);
    await b().keys(["1", "0"]);
    assert.equal(await text(".review-comes-back"), "comes back in ~10 days");
    const pressed = Date.now();
    await (await b().$("button*=Next rep")).click();
    assert.ok(await waitFor(() => stored().interval === 10));
    const after = stored();
    // Ten calendar days on: within a day-saving hour of ten times 24 hours.
    assert.ok(Math.abs(after.due - (pressed + 10 * DAY)) < 3_700_000 + (Date.now() - pressed), JSON.stringify(after));

    await clickButton(b(), "↶ Undo z");
    assert.ok(await waitFor(() => stored().interval === 4));
    assert.deepEqual(stored(), before);

    const aFactor = await waitFor(async () => {
      const input = await b().$("input[aria-label='A-Factor']");
      return (await input.isExisting()) && input;
    });
    await aFactor.click();
    await b().keys(["2", ".", "5"]);
    assert.equal(await text(".review-comes-back"), "comes back in ~10 days");
    await b().keys(["Enter"]);
    assert.ok(await waitFor(() => stored().a_factor === 2.5));
    assert.equal(stored().interval, 4);
  });

  it("cuts an extract and a cloze from a topic shown as a note, with the note's marks", async () => {
    pushAway();
    const now = Date.now();
    insertRows(db, "topics", [
      { id: "note-t", title: "Glaciers", content: "Ice flows downhill.\n\nMoraines mark **old margins** of ice.", interval: 4, a_factor: 2, due: now - DAY, created: now - 9 * DAY, modified: now - DAY },
    ]);
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    const NOTE = ".review-topic .review-topic-text";
    assert.ok(await waitFor(() => b().execute((s) => document.querySelector(s) !== null, NOTE), 10000));
    const press = (label) =>
      b().execute((t) => [...document.querySelectorAll(".review-topic .topic-note-tools button")].find((x) => x.textContent.trim() === t)?.click(), label);

    const enabled = (label) =>
      waitFor(() =>
        b().execute((t) => [...document.querySelectorAll(".review-topic .topic-note-tools button")].find((x) => x.textContent.trim() === t)?.disabled === false, label),
      );
    assert.equal(await selectInTextSurface(b(), NOTE, "flows"), "flows");
    assert.ok(await enabled("Extract"), "Extract is offered for the selection");
    await press("Extract");
    const extract = await waitFor(() => sqlite(db, "SELECT id || '|' || locator FROM topics WHERE parent_id = 'note-t'"), 10000);
    assert.ok(extract, `the extract is stored (${await text(".review-flash")})`);
    const [extractId, locatorText] = extract.split("|");
    assert.deepEqual(
      (({ kind, textStart, textEnd }) => ({ kind, textStart, textEnd }))(JSON.parse(locatorText)),
      { kind: "topic-text-range", textStart: 4, textEnd: 9 },
    );
    assert.equal(await waitFor(() => text(".review-flash")), "Extracted");

    assert.equal(await selectInTextSurface(b(), NOTE, "old margins"), "old margins");
    assert.ok(await enabled("Cloze"), "Cloze is offered for the selection");
    await press("Cloze");
    const fields = await waitFor(() => sqlite(db, "SELECT fields FROM items WHERE parent_id = 'note-t'"), 10000);
    // The cloze wraps the selection, its emphasis inside or around it.
    assert.match(fields, /Moraines mark (\*\*)?\{\{c1::(\*\*)?old margins(\*\*)?\}\}(\*\*)? of ice\./);
    assert.equal(await waitFor(async () => ((await text(".review-flash")) === "Cloze created" ? "ok" : null)), "ok");
    // A result is not told in the colour of a failure.
    const colours = await b().execute(() => {
      const probe = document.createElement("span");
      probe.style.color = "var(--danger)";
      document.body.append(probe);
      const danger = getComputedStyle(probe).color;
      probe.remove();
      return { flash: getComputedStyle(document.querySelector(".review-flash")).color, danger };
    });
    assert.notEqual(colours.flash, colours.danger, "Cloze created is not in the error colour");
    const marks = await waitFor(async () => {
      const s = await textSurfaceState(b(), NOTE);
      return s && s.marks[extractId] === "flows" && Object.values(s.marks).includes("old margins") ? s.marks : null;
    });
    assert.ok(marks, "both marks are drawn on the note");
  });

  it("judges a slider guess and a typed answer made before the reveal", async () => {
    pushAway();
    const now = Date.now();
    addDueCard({ id: "slider", due: now - 2 * DAY, fields: { kind: "slider", question: "Share of water?", target: 70, tolerance: 5 } });
    addDueCard({ id: "typed", due: now - DAY, fields: { kind: "type", prompt: "Capital of Peru?", answer: "Lima" } });
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitForCard(b(), "slider"));
    await b().execute(() => {
      const range = document.querySelector(".review-card input[type='range']");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(range, "73");
      range.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await key(b(), " ");
    assert.ok(await waitFor(async () => (await text(".review-card"))?.includes("Your guess: 73%")), await text(".review-card"));
    assert.match(await text(".review-card"), /✓ Within range/);
    await key(b(), "3");

    assert.ok(await waitForCard(b(), "typed"));
    await (await b().$(".review-card input[aria-label='Type your answer']")).setValue("  lima ");
    await (await b().$("button*=Show answer")).click();
    assert.equal(await waitFor(() => text(".review-card .card-right")), "Your answer:   lima  ✓");
  });

  it("sets the next due and importance from Next & Priority (p); Shift+P opens the priority dialog", async () => {
    pushAway();
    const now = Date.now();
    insertRows(db, "topics", [
      { id: "np-1", title: "First", content: "One", priority: 0.9, interval: 3, due: now - DAY, created: now - 9 * DAY, modified: now - DAY },
      { id: "np-2", title: "Second", content: "Two", priority: 0.8, interval: 3, due: now - DAY, created: now - 9 * DAY, modified: now - DAY },
    ]);
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".review-topic[data-topic-id='np-1']") !== null), 10000));
    await key(b(), "p");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".next-priority") !== null)));
    await clickButton(b(), "Tomorrow");
    await (await (await b().$(".next-priority")).$("label*=High")).click();
    assert.match(await text(".next-priority-preview"), /^Next due .+ - High · 75%$/);
    await clickButton(b(), "Apply");
    const stored = await waitFor(() => {
      const row = JSON.parse(sqlite(db, "SELECT json_object('priority', priority, 'interval', interval, 'due', due) FROM topics WHERE id = 'np-1';"));
      return row.priority === 0.75 && row;
    });
    assert.ok(stored, "the popover's choice is stored");
    const tomorrowNoon = new Date(now);
    tomorrowNoon.setDate(tomorrowNoon.getDate() + 1);
    tomorrowNoon.setHours(12, 0, 0, 0);
    assert.deepEqual(stored, { priority: 0.75, interval: 1, due: tomorrowNoon.getTime() });

    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".review-topic[data-topic-id='np-2']") !== null), 10000));
    await press(b(), ["Shift", "P"]);
    assert.ok(await waitFor(() => b().execute(() => document.body.innerText.includes("Topic priority & schedule"))));
    assert.equal(await b().execute(() => document.querySelector(".next-priority") !== null), false);
    await key(b(), "Escape");
  });

  it("reads ahead only in the session that Read ahead started", async () => {
    pushAway();
    const now = Date.now();
    insertRows(db, "topics", [
      { id: "later", title: "Later", content: "Upcoming", interval: 3, due: now + 2 * DAY, created: now - 9 * DAY, modified: now - DAY },
    ]);
    await reopenStudy(b());
    await (await b().$("summary*=More study options")).click();
    await clickButton(b(), "Read ahead");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".review-topic[data-topic-id='later']") !== null), 10000));
    assert.match(await text(".review-top"), /⏩ ahead/);
    await clickButton(b(), "← Done reviewing");

    insertRows(db, "topics", [
      { id: "due-now", title: "Due now", content: "Due", interval: 3, due: now - DAY, created: now - 9 * DAY, modified: now - DAY },
    ]);
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".review-topic[data-topic-id='due-now']") !== null), 10000));
    assert.doesNotMatch(await text(".review-top"), /ahead/);
  });

  it("runs a default plan with a pomodoro: its block, focus time, limits and break", async () => {
    pushAway();
    const now = Date.now();
    for (let i = 0; i < 3; i++) addDueCard({ id: `plan-${i}`, due: now - DAY + i, fields: { front: `Plan card ${i}`, back: "x" } });
    const config = {
      version: 1,
      plan: {
        mode: "blocks",
        blocks: [{ id: "b1", target: { kind: "all", label: "Autopilot" }, order: "queue", weight: 100, minuteCap: 5, cardCap: 10 }],
        pomodoro: { enabled: true, focusMin: 1, breakMin: 3, longBreakMin: 15, longBreakEvery: 4 },
      },
      dailyItemLimit: 30,
      dailyNewItemLimit: 7,
      dailyTopicLimit: 4,
    };
    insertRows(db, "study_plans", [
      { id: "plan", name: "Focus", config: JSON.stringify(config), is_default: 1, created: now, modified: now },
    ]);
    await reopenStudy(b());
    await clickButton(b(), "Start studying");
    assert.ok(await waitFor(() => b().execute(() => document.querySelector(".review-card") !== null), 10000));
    assert.equal(await text(".review-plan"), "Plan: Autopilot (5 min / 10 reps)");
    assert.match(await text(".review-focus"), /^Focus (1:00|0:[0-5]\d)$/);
    assert.equal(
      sqlite(db, "SELECT group_concat(key || '=' || value, ' ') FROM (SELECT * FROM settings WHERE key LIKE 'review_daily%' ORDER BY key);"),
      "review_daily_limit=30 review_daily_new_item_limit=7 review_daily_topic_limit=4",
    );
    // The focus minute runs out: the session pauses for a short break, then goes on.
    const breakShown = await waitFor(async () => (await text("[role='alertdialog']"))?.includes("Pomodoro break"), 75000);
    assert.ok(breakShown);
    assert.match(await text("[role='alertdialog']"), /Take about 3 minutes\./);
    await clickButton(b(), "Start next block");
    await sleep(1200);
    assert.match(await text(".review-focus"), /^Focus (1:00|0:5\d)$/);
  });

});
