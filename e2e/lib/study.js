// Helpers for the study tests: rows written straight into the collection
// with the sqlite3 tool, the Study page opened afresh so it counts them, a
// session started, keys sent one at a time, the card on screen, and a card's
// stored schedule beside what ts-fsrs run directly makes of it.

import { fsrs, State } from "../../ui/node_modules/ts-fsrs/dist/index.mjs";
import { sleep, waitFor } from "./app.js";
import { sqlite } from "./frame.js";

export const DAY = 86_400_000;

/** The start of the study day holding t (the day starts at 4 o'clock local time). */
export function studyDayStart(t, hour = 4) {
  const d = new Date(t);
  const same = new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour).getTime();
  return same <= t ? same : new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1, hour).getTime();
}

/** An SQL literal: numbers and null as they are, everything else as quoted text. */
const literal = (v) =>
  v === null ? "NULL" : typeof v === "number" ? String(v) : `'${String(v).replaceAll("'", "''")}'`;

/** Inserts rows (objects with the same keys) into a table. */
export function insertRows(db, table, rows) {
  const columns = Object.keys(rows[0]);
  const values = rows.map((r) => `(${columns.map((c) => literal(r[c])).join(", ")})`);
  sqlite(db, `INSERT INTO ${table}(${columns.join(", ")}) VALUES ${values.join(",")};`);
}

/** New cards: {id, fields (an object), due, created}. */
export function insertCards(db, cards) {
  insertRows(
    db,
    "items",
    cards.map((c) => ({
      id: c.id,
      fields: JSON.stringify(c.fields),
      due: c.due,
      state: "new",
      queue_status: "normal",
      created: c.created,
      modified: c.created,
    })),
  );
}

/** The card on screen: its id and whether its answer is shown; null without one. */
export function shownCard(browser) {
  return browser.execute(() => {
    const el = document.querySelector(".review-card");
    return el ? { id: el.getAttribute("data-card-id"), revealed: el.getAttribute("data-revealed") } : null;
  });
}

/** Waits until the card with this id is on screen; answers what shownCard answers. */
export function waitForCard(browser, id, ms = 10000) {
  return waitFor(async () => {
    const c = await shownCard(browser);
    return c?.id === id && c;
  }, ms);
}

/** One key, then a moment for the page to act on it. */
export async function key(browser, k) {
  await browser.keys([k]);
  await sleep(150);
}

/** Leaves Study and comes back, so that the page counts what the test wrote. */
export async function reopenStudy(browser) {
  await (await browser.$("button[aria-label='Settings']")).click();
  await waitFor(() => browser.execute(() => document.querySelector(".settings-area") !== null));
  await (await browser.$(".nav-tabs button.nav-tab")).click();
}

/** Types at the end of the note editor inside the element of class `cls` (a card-editor field). */
export async function typeIntoField(browser, cls, text) {
  // Sending keys to an editable element puts the caret at its end first.
  await (await browser.$(`.${cls} .cm-content`)).addValue(text);
}

/** One key chord at a time (WebDriver presses a whole list down, then up). */
export async function press(browser, chord, times = 1) {
  for (let i = 0; i < times; i++) await browser.keys(chord);
}

/**
 * Waits for a button by its text and clicks it. The page may draw the button
 * anew between finding and clicking it: a stale handle is looked up again.
 */
export async function clickButton(browser, text, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const b = await browser.$(`button=${text}`);
      // A disabled button takes the click and does nothing: wait until the
      // window lets it act (a preview or sync in flight disables its peers).
      if ((await b.isExisting()) && (await b.isEnabled())) {
        await b.click();
        return;
      }
    } catch (error) {
      if (!/stale element/i.test(String(error?.message ?? error))) throw error;
    }
    if (Date.now() > end) {
      const shown = await browser.execute(() => document.querySelector("main")?.innerText.slice(0, 400));
      throw new Error(`no button "${text}" in: ${shown}`);
    }
    await sleep(100);
  }
}

const SCHEDULE_COLUMNS =
  "json_object('due', due, 'state', state, 'stability', stability, 'difficulty', difficulty, 'scheduled_days', scheduled_days, 'learning_steps', learning_steps, 'reps', reps, 'lapses', lapses)";
const STATES = ["new", "learning", "review", "relearning"];

/** A card's schedule columns as stored. */
export function cardSchedule(db, id) {
  return JSON.parse(sqlite(db, `SELECT ${SCHEDULE_COLUMNS} FROM items WHERE id = ${literal(id)};`));
}

/** The review log: {item, rating, state, review} per row. */
export function reviewLog(db) {
  return JSON.parse(
    sqlite(
      db,
      "SELECT json_group_array(json_object('item', item_id, 'rating', rating, 'state', state, 'review', review)) FROM review_log;",
    ),
  );
}

/** The schedule ts-fsrs (with fuzz, as the program runs it) gives a new card graded at `reviewed`, in the columns' form. */
export function fsrsAfterGradingNew(before, reviewed, rating) {
  const card = fsrs({ enable_fuzz: true }).next(
    { ...before, due: new Date(before.due), state: State.New },
    new Date(reviewed),
    rating,
  ).card;
  return {
    due: card.due.getTime(),
    state: STATES[card.state],
    stability: card.stability,
    difficulty: card.difficulty,
    scheduled_days: card.scheduled_days,
    learning_steps: card.learning_steps,
    reps: card.reps,
    lapses: card.lapses,
  };
}
