// The kept calibration groups against the full count of the window, after
// each kind of change to the log, the cards' groups, the tags and the clock,
// and across program starts with the stored sums, on the real host.

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { closeCollection, dbExecute, dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { calibrationLine } from "../testing/calibrationLine";
import { resetCollection } from "../testing/collection";
import {
  forgetKeptCalibration,
  keptCalibrationGroups,
  STORED_CALIBRATION_KEY,
  storeKeptCalibration,
} from "./keptCalibration";
import { type CalibrationRow, calibrationGroups } from "./studyStats";

const harness = useHarness();
const DAY = 86_400_000;
const NOW = Date.now();

function cli(sql: string): void {
  execFileSync("sqlite3", [join(harness.appDataDir, "collection.db"), sql]);
}

/** A row as text, with its kind and gap. */
const line = (r: CalibrationRow) => `${r.kind}|${calibrationLine(r)}|${r.gap.toFixed(9)}`;

/** Resolves the rows, so a caller can see the case is not empty. */
async function expectKeptEqualsFull(now = NOW): Promise<string[]> {
  const full = (await calibrationGroups(now)).map(line);
  expect((await keptCalibrationGroups(now)).map(line)).toEqual(full);
  return full;
}

let reviewSeq = 0;
/** A review of `card` at `at` with `rating` and a prediction (none when null), appended to the log. */
const review = (card: string, rating: number, at = NOW, predicted: number | null = 0.8) =>
  `INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall)
   VALUES ('n${++reviewSeq}', '${card}', ${rating}, 'review', ${at}, ${predicted ?? "NULL"});`;

/**
 * 30 cards with 1 to 30 reviews of every grade over about a year, some
 * without a prediction; tags overlap, sources come from the card or its
 * parent topic, decks from the card or the default deck.
 */
function seed(): void {
  cli(`INSERT INTO sources(id, title) VALUES ('s1', 'One'), ('s2', 'Two'), ('s3', 'Three');
    INSERT INTO topics(id, source_id) VALUES ('tp', 's2'), ('tq', 's3');
    INSERT INTO decks(id, name, is_default) VALUES ('d1', 'Deck one', 0), ('d2', 'Deck two', 0), ('dd', 'Default', 1);
    UPDATE decks SET is_default = 0 WHERE id = 'deck-default';
    INSERT INTO tags(id, name, modified) VALUES ('ta', 'alpha', 1), ('tb', 'beta', 1), ('tc', 'gamma', 1);
    WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 30)
    INSERT INTO items(id, fields, queue_status, source_id, parent_id, deck_id)
      SELECT 'm' || x, '{}', 'normal', CASE WHEN x % 2 = 0 THEN 's1' END, CASE WHEN x % 5 = 0 THEN 'tq' ELSE 'tp' END,
        CASE WHEN x % 3 = 0 THEN 'd1' WHEN x % 7 = 0 THEN 'd2' END FROM k;
    INSERT INTO object_tags(tag_id, object_type, object_id)
      SELECT 'ta', 'item', id FROM items WHERE CAST(substr(id, 2) AS INTEGER) % 2 = 0
      UNION ALL SELECT 'tb', 'item', id FROM items WHERE CAST(substr(id, 2) AS INTEGER) % 3 = 0
      UNION ALL SELECT 'tc', 'item', id FROM items WHERE CAST(substr(id, 2) AS INTEGER) % 4 = 1;
    WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 30),
      j(y) AS (SELECT 0 UNION ALL SELECT y + 1 FROM j WHERE y + 1 < 30)
    INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall)
      SELECT 'mr' || x || '-' || y, 'm' || x, (x * 7 + y * 3) % 4 + 1, 'review', ${NOW} - (y * 11 + x) * ${DAY} / 3 - 1000,
        CASE WHEN y % 4 = 3 THEN NULL ELSE 0.35 + ((x + y) % 6) / 10.0 END
      FROM k JOIN j ON y <= x;`);
}

/** As a program start finds the file: a new connection, nothing held in memory. */
async function restart(): Promise<void> {
  await forgetKeptCalibration();
  await closeCollection();
}

beforeEach(async () => {
  await restart();
  await dbExecute("DELETE FROM schema_meta WHERE key = $1", [STORED_CALIBRATION_KEY]);
  await resetCollection();
  await dbExecute("DELETE FROM object_tags");
  await dbExecute("DELETE FROM tags");
  seed();
});

/** A change between two loads: SQL for the CLI, and the time of the second load. */
const CHANGES: Array<[string, string, number?]> = [
  ["new reviews at the log's end", review("m4", 1) + review("m9", 2) + review("m4", 4, NOW, 0.3)],
  ["a new review without a prediction", review("m6", 1, NOW, null)],
  [
    "a never reviewed card's first review",
    "INSERT INTO items(id, fields) VALUES ('x1', '{}');" +
      "INSERT INTO object_tags(tag_id, object_type, object_id) VALUES ('ta', 'item', 'x1');" +
      review("x1", 1) +
      review("x1", 1),
  ],
  [
    "old reviews imported at the log's end",
    review("m8", 1, NOW - 40 * DAY) + review("m8", 1, NOW - 200 * DAY),
  ],
  ["twenty days later: reviews leave the window", "", NOW + 20 * DAY],
  ["a year later: every review left the window", "", NOW + 400 * DAY],
  ["a card moved to another deck", "UPDATE items SET deck_id = 'd2' WHERE id = 'm3';"],
  [
    "a card's own source taken away (its parent topic's counts)",
    "UPDATE items SET source_id = NULL WHERE id = 'm4';",
  ],
  ["a parent topic moved to another source", "UPDATE topics SET source_id = 's1' WHERE id = 'tq';"],
  [
    "another deck made the default",
    "UPDATE decks SET is_default = 0 WHERE id = 'dd'; UPDATE decks SET is_default = 1 WHERE id = 'd2';",
  ],
  ["a deck deleted under its cards", "DELETE FROM decks WHERE id = 'd1';"],
  [
    "a card retagged",
    "DELETE FROM object_tags WHERE object_id = 'm6' AND tag_id = 'ta'; INSERT INTO object_tags(tag_id, object_type, object_id) VALUES ('tc', 'item', 'm6');",
  ],
  [
    "a tag and a deck renamed",
    "UPDATE tags SET name = 'renamed', modified = 2 WHERE id = 'tb'; UPDATE decks SET name = 'Other' WHERE id = 'dd';",
  ],
  [
    "a card deleted with its reviews",
    "DELETE FROM review_log WHERE item_id = 'm12'; DELETE FROM items WHERE id = 'm12';",
  ],
  ["a card gone, its reviews left behind", "DELETE FROM items WHERE id = 'm14';"],
  [
    "the newest grade undone and another graded in its rowid",
    `DELETE FROM review_log WHERE rowid = (SELECT MAX(rowid) FROM review_log);
    INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall) VALUES ('redo', 'm3', 3, 'review', ${NOW}, 0.9);`,
  ],
];

describe("the kept calibration groups", () => {
  it.each(CHANGES)("follow %s", async (_, sql, later) => {
    expect((await expectKeptEqualsFull()).length).toBeGreaterThan(6);
    if (sql !== "") cli(sql);
    await expectKeptEqualsFull(later);
    // And again with nothing changed.
    await expectKeptEqualsFull(later);
  });

  it("count reviews at every fraction of the window once, the window's first and last included", async () => {
    // Reviews at since + k/n of the window for n up to 16, so no way of
    // splitting the window into parts leaves one out or counts one twice.
    const since = NOW - 90 * DAY;
    const ats = new Set<number>([since - 1, since, NOW, NOW + 1]);
    for (let n = 1; n <= 16; n++)
      for (let k = 0; k <= n; k++) {
        const at = since + Math.round((k * 90 * DAY) / n);
        for (const d of [-1, 0, 1]) ats.add(at + d);
      }
    cli([...ats].map((at, j) => review(`m${j % 30}`, (j % 4) + 1, at, 0.5)).join(""));
    await restart();
    expect((await expectKeptEqualsFull()).length).toBeGreaterThan(6);
  });

  it("a grade landing while others ask is counted once", async () => {
    await keptCalibrationGroups(NOW);
    cli(review("m2", 1) + review("m5", 3));
    const [one, two] = await Promise.all([keptCalibrationGroups(NOW), keptCalibrationGroups(NOW)]);
    const full = (await calibrationGroups(NOW)).map(line);
    expect([one.map(line), two.map(line)]).toEqual([full, full]);
  });
});

/** Stores `text` in binary form when it is JSON, else as it is. */
async function setStored(text: string): Promise<void> {
  await dbExecute(
    "UPDATE schema_meta SET value = CASE WHEN json_valid($2) THEN jsonb($2) ELSE $2 END WHERE key = $1",
    [STORED_CALIBRATION_KEY, text],
  );
}

/** The stored value as JSON text (it is kept in SQLite's binary form). */
async function storedValue(): Promise<string | undefined> {
  const rows = await dbSelect<{ value: string }>(
    "SELECT json(value) AS value FROM schema_meta WHERE key = $1",
    [STORED_CALIBRATION_KEY],
  );
  return rows[0]?.value;
}

/** Loads once and stores, as the view does a little after its first load. */
async function loadAndStore(): Promise<void> {
  await keptCalibrationGroups(NOW);
  await storeKeptCalibration();
  expect(await storedValue()).toBeDefined();
}

describe("the stored calibration sums", () => {
  it("a start takes them and brings them up to date with what changed meanwhile", async () => {
    await loadAndStore();
    await restart();
    cli(`${review("m4", 1)}${review("m7", 1)}UPDATE items SET deck_id = 'd2' WHERE id = 'm9';`);
    await expectKeptEqualsFull(NOW + 3 * DAY);
  });

  it("are rewritten only once the sums moved a day or many grades on, and an older value is brought up to date", async () => {
    await loadAndStore();
    const first = await storedValue();
    cli(review("m4", 1) + review("m9", 3));
    await keptCalibrationGroups(NOW);
    await storeKeptCalibration();
    expect(await storedValue()).toBe(first);
    await restart();
    await expectKeptEqualsFull(NOW + DAY / 2);
    await storeKeptCalibration();
    expect(await storedValue()).toBe(first);
    await keptCalibrationGroups(NOW + 2 * DAY);
    await storeKeptCalibration();
    expect(await storedValue()).not.toBe(first);
  });

  it("a start reads the stored sums instead of the log", async () => {
    await loadAndStore();
    await restart();
    // Every review of the window counted twice over, still well formed: the
    // groups double, which only a read of the stored sums can give.
    const value = JSON.parse((await storedValue()) as string);
    const twice = (at: number) => (e: unknown[]) => [
      ...e.slice(0, at),
      ...e.slice(at).map((v) => Number(v) * 2),
    ];
    value.cards = value.cards.map(twice(2));
    value.groups = value.groups.map(twice(2));
    await setStored(JSON.stringify(value));
    const full = await calibrationGroups(NOW);
    const kept = await keptCalibrationGroups(NOW);
    const decks = (rows: CalibrationRow[]) =>
      rows.filter((r) => r.kind === "deck").map((r) => [r.id, r.reviews]);
    expect(decks(kept)).toEqual(decks(full).map(([id, n]) => [id, Number(n) * 2]));
  });

  it.each([
    ["not JSON", (v: string) => `${v.slice(0, 40)}`],
    ["another layout", (v: string) => v.replace('"layout":1', '"layout":7')],
    ["a negative count", (v: string) => v.replace(/\["m(\d+)",(\d+),(\d+),/, '["m$1",$2,-$3,')],
    ["fewer reviews than grades", (v: string) => v.replace(/\["m29",(\d+),(\d+),/, '["m29",$1,1,')],
    ["an entry cut short", (v: string) => v.replace(/\["m(\d+)",(\d+),(\d+),/, '["m$1",$2,')],
    ["a pair that is not there", (v: string) => v.replace(/\["m(\d+)",(\d+),/, '["m$1",9999,')],
    [
      "a card's sums that do not add up to its deck's",
      (v: string) =>
        v.replace(/\["m29",(\d+),(\d+),/, (_, k, n) => `["m29",${k},${Number(n) + 1},`),
    ],
    ["a mark of another log", (v: string) => v.replace(/"lastId":"[^"]*"/, '"lastId":"other"')],
    [
      "a window that starts later than now's",
      (v: string) => v.replace(/"since":\d+/, `"since":${NOW}`),
    ],
  ])("a stored value with %s is counted anew", async (_, spoil) => {
    await loadAndStore();
    await restart();
    await setStored(spoil((await storedValue()) as string));
    cli(review("m5", 1));
    await expectKeptEqualsFull();
  });

  it("a stored value cut in half is counted anew", async () => {
    await loadAndStore();
    await restart();
    await dbExecute(
      "UPDATE schema_meta SET value = substr(value, 1, length(value) / 2) WHERE key = $1",
      [STORED_CALIBRATION_KEY],
    );
    cli(review("m5", 1));
    await expectKeptEqualsFull();
  });

  it("a reopened collection without a program start counts from the file again", async () => {
    await keptCalibrationGroups(NOW);
    await closeCollection();
    cli(review("m5", 1) + review("m11", 2));
    await expectKeptEqualsFull();
  });
});
