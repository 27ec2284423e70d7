// Helpers for the study tests: rows written straight into the collection
// with the sqlite3 tool, the Study page opened afresh so it counts them, a
// session started, keys sent one at a time, and the card on screen.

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

/** Waits for a button by its text and clicks it. */
export async function clickButton(browser, text, ms = 10000) {
  const button = await waitFor(async () => {
    const b = await browser.$(`button=${text}`);
    return (await b.isExisting()) && b;
  }, ms);
  if (!button) {
    const shown = await browser.execute(() => document.querySelector("main")?.innerText.slice(0, 400));
    throw new Error(`no button "${text}" in: ${shown}`);
  }
  await button.click();
}
