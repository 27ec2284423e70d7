// The per-tag recall of the whole review log without reading the whole log
// each time it is asked for (the Weak Areas view, the Study page's nudge).
// The per-tag totals are kept for the page's life and brought up to date from
// the log rows added since (the log only grows at its end: a row's rowid is
// above every row before it). They are counted anew when anything else
// changed: a row at or below the last one counted was removed (an undone
// grade, a deleted card), or the tags or their links changed.
//
// The totals also outlive the program: they are stored in the collection file
// a little after each ask that moved them (never in an ask's or a grade's
// way), and the first ask after a start takes them from there, so opening
// Study reads only the rows graded since the last time instead of the whole log.

import { collectionIsOpen, dbSelect } from "../../storage/connection";
import { serialQueue } from "../../storage/serializer";
import { probeLog } from "./logMark";
import {
  loadStoredTotals,
  saveStoredTotals,
  storedTotalsText,
  type Totals,
} from "./storedTagRecall";
import { delayedStore } from "./storeTimer";
import {
  filterWeakTags,
  loadWeakAreaSettings,
  type TagRecallRow,
  tagRecallStats,
} from "./studyStats";

let kept: Totals | null = null;
/** Whether the stored totals were read since the program started (or was told to forget). */
let storedRead = false;
/** The stored text's mark and tags key as last written or read, to skip rewriting the same. */
let storedAt = "";
/** How long after an ask the moved totals are stored: the nudge shows first. */
const STORE_DELAY_MS = 1500;
/** Brings the kept totals up to date one caller at a time, so no rows are added twice. */
const updates = serialQueue();
const storing = delayedStore(() => storeKeptTagRecall(), STORE_DELAY_MS, "per-tag totals");

function fromRows(rows: readonly TagRecallRow[]): Map<string, TagRecallRow> {
  return new Map(
    rows.map((r) => [
      r.tag_id,
      {
        tag_id: r.tag_id,
        name: r.name,
        reviews: Number(r.reviews),
        again: Number(r.again),
        hard: Number(r.hard),
        correct: Number(r.correct),
        cards: Number(r.cards),
      },
    ]),
  );
}

/**
 * Adds the per-tag figures of the log rows in (after, through] to `tags`; a
 * card counts toward a tag's cards when it had no review up to `after`.
 */
async function addRows(
  tags: Map<string, TagRecallRow>,
  after: number,
  through: number,
): Promise<void> {
  const rows = await dbSelect<TagRecallRow>(
    `SELECT g.id AS tag_id, g.name, COUNT(*) AS reviews, SUM(r.rating = 1) AS again,
       SUM(r.rating = 2) AS hard, SUM(r.rating >= 3) AS correct,
       COUNT(DISTINCT CASE WHEN NOT EXISTS (
         SELECT 1 FROM review_log o WHERE o.item_id = r.item_id AND o.rowid <= $1
       ) THEN r.item_id END) AS cards
     FROM review_log r
     JOIN object_tags ot ON ot.object_id = r.item_id AND ot.object_type = 'item'
     JOIN tags g ON g.id = ot.tag_id
     WHERE r.rowid > $1 AND r.rowid <= $2 GROUP BY g.id`,
    [after, through],
  );
  addInto(tags, rows);
}

/** Adds the per-tag figures `rows` to `tags`. */
function addInto(tags: Map<string, TagRecallRow>, rows: readonly TagRecallRow[]): void {
  for (const [id, add] of fromRows(rows)) {
    const had = tags.get(id);
    if (!had) tags.set(id, add);
    else {
      had.reviews += add.reviews;
      had.again += add.again;
      had.hard += add.hard;
      had.correct += add.correct;
      had.cards += add.cards;
    }
  }
}

/** Where the card-id ranges of a count anew start (random ids spread evenly over them). */
const STEP_STARTS = ["", ..."123456789abcdef"];

/**
 * The per-tag figures of the log rows up to `through`, counted one range of
 * card ids at a time: each card falls in one range, so the ranges' figures
 * add up to the whole, and the page's other requests (another view opened
 * meanwhile) take the connection between the steps instead of waiting for
 * a pass over the whole log.
 */
async function countInSteps(through: number): Promise<Map<string, TagRecallRow>> {
  const tags = new Map<string, TagRecallRow>();
  for (const [k, from] of STEP_STARTS.entries())
    addInto(tags, await tagRecallStats(through, { from, to: STEP_STARTS[k + 1] }));
  return tags;
}

/**
 * The per-tag totals of the whole log: the kept ones plus the rows added
 * since when only rows were added (the row count grew by exactly the rows
 * after the mark, whose row still stands), else counted anew up to the
 * probed newest row, so a grade landing meanwhile is counted next time.
 */
async function currentTotals(): Promise<Map<string, TagRecallRow>> {
  if (!storedRead) {
    storedRead = true;
    kept = await loadStoredTotals().catch(() => null);
    if (kept !== null) storedAt = markKey(kept);
  }
  const seen = await probeLog(kept?.mark ?? null);
  const grewOnly = kept !== null && kept.tagsKey === seen.tagsKey && seen.grewOnly;
  if (kept !== null && grewOnly) {
    if (seen.mark.last !== kept.mark.last) await addRows(kept.tags, kept.mark.last, seen.mark.last);
    kept = { mark: seen.mark, tagsKey: seen.tagsKey, tags: kept.tags };
  } else {
    kept = {
      mark: seen.mark,
      tagsKey: seen.tagsKey,
      tags: await countInSteps(seen.mark.last),
    };
  }
  if (markKey(kept) !== storedAt) storing.soon();
  return kept.tags;
}

const markKey = (t: Totals): string => JSON.stringify([t.mark, t.tagsKey]);

/**
 * Writes the kept totals into the open collection file when they moved
 * since last stored. Taken in turn with the updates, so the text is a whole
 * count at one mark, never one half brought up to date.
 */
export async function storeKeptTagRecall(): Promise<void> {
  const snapshot = await updates(async () =>
    kept === null || markKey(kept) === storedAt
      ? null
      : { at: markKey(kept), text: storedTotalsText(kept) },
  );
  // A closed collection is being restored or reset: opening it again here
  // would get in that work's way, and the totals are for the old file.
  if (snapshot === null || !collectionIsOpen()) return;
  await saveStoredTotals(snapshot.text);
  storedAt = snapshot.at;
}

/**
 * Drops the totals held in memory and any pending write, as a fresh program
 * start finds them: the next ask reads the stored ones again.
 */
export function forgetKeptTagRecall(): void {
  storing.cancel();
  kept = null;
  storedRead = false;
  storedAt = "";
}

/**
 * Every tag's review figures over the whole log, as `tagRecallStats` answers
 * them: weakest clean recall first, then most reviews, then id.
 */
export async function keptTagRecallStats(): Promise<TagRecallRow[]> {
  const rows = [...(await updates(currentTotals)).values()].map((r) => ({ ...r }));
  return rows.sort(
    (a, b) =>
      a.correct / a.reviews - b.correct / b.reviews ||
      b.reviews - a.reviews ||
      (a.tag_id < b.tag_id ? -1 : a.tag_id > b.tag_id ? 1 : 0),
  );
}

/** The weak tags of the Study page's nudge, over the kept totals. */
export async function loadNudgeWeakTags(): Promise<TagRecallRow[]> {
  const [rows, settings] = await Promise.all([keptTagRecallStats(), loadWeakAreaSettings()]);
  return filterWeakTags(rows, settings);
}
