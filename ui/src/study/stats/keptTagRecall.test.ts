// The kept per-tag totals (and the nudge over them) against a fresh count of the whole log,
// after each kind of change to the log, the tags and their links, and the
// settings, on the real host.

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { closeCollection, dbExecute, dbSelect } from "../../storage/connection";
import { setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { resetCollection } from "../testing/collection";
import {
  forgetKeptTagRecall,
  keptTagRecallStats,
  loadNudgeWeakTags,
  storeKeptTagRecall,
} from "./keptTagRecall";
import { STORED_TAG_RECALL_KEY } from "./storedTagRecall";
import { filterWeakTags, loadWeakAreaSettings, tagRecallStats } from "./studyStats";

const harness = useHarness();

function cli(sql: string): void {
  execFileSync("sqlite3", [join(harness.appDataDir, "collection.db"), sql]);
}

/** The nudge's answer counted from scratch. */
async function freshWeakTags() {
  return filterWeakTags(await tagRecallStats(), await loadWeakAreaSettings());
}

let reviewSeq = 0;
/** A review of `card` with `rating`, appended to the log. */
const review = (card: string, rating: number) =>
  `INSERT INTO review_log(id, item_id, rating, state, review) VALUES ('r${++reviewSeq}', '${card}', ${rating}, 'review', ${reviewSeq});`;

/**
 * Six cards: a1-a3 tagged alpha, b1-b3 tagged beta, each with five reviews
 * (alpha weak, beta solid), and a4 tagged alpha without reviews.
 */
function seed(): void {
  const cards = ["a1", "a2", "a3", "b1", "b2", "b3"];
  const reviews = cards.flatMap((c) =>
    [1, 2, 3, 4, 5].map((k) => review(c, c.startsWith("a") ? (k <= 2 ? 3 : 1) : 3)),
  );
  cli(`INSERT INTO tags(id, name, modified) VALUES ('alpha', 'alpha', 1), ('beta', 'beta', 1), ('gamma', 'gamma', 1);
    INSERT INTO items(id, fields, queue_status) VALUES ${[...cards, "a4"].map((c) => `('${c}', '{}', 'normal')`).join(", ")};
    INSERT INTO object_tags(tag_id, object_type, object_id) VALUES
      ('alpha', 'item', 'a1'), ('alpha', 'item', 'a2'), ('alpha', 'item', 'a3'), ('alpha', 'item', 'a4'),
      ('beta', 'item', 'b1'), ('beta', 'item', 'b2'), ('beta', 'item', 'b3');
    ${reviews.join("\n")}`);
}

beforeEach(async () => {
  await restart();
  await dbExecute("DELETE FROM schema_meta WHERE key = $1", [STORED_TAG_RECALL_KEY]);
  await resetCollection();
  await dbExecute("DELETE FROM object_tags");
  await dbExecute("DELETE FROM tags");
  seed();
});

/** As a program start finds the file: a new connection, nothing held in memory. */
async function restart(): Promise<void> {
  forgetKeptTagRecall();
  await closeCollection();
}

async function storedText(): Promise<string | undefined> {
  const rows = await dbSelect<{ value: string }>("SELECT value FROM schema_meta WHERE key = $1", [
    STORED_TAG_RECALL_KEY,
  ]);
  return rows[0]?.value;
}

async function setStored(value: string): Promise<void> {
  await dbExecute("UPDATE schema_meta SET value = $2 WHERE key = $1", [
    STORED_TAG_RECALL_KEY,
    value,
  ]);
}

/** A change to the log, the tags, their links or the settings: SQL for the CLI, or done itself. */
const CHANGES: Array<[string, () => string | Promise<void>]> = [
  ["new reviews at the log's end", () => review("b1", 1) + review("b2", 1) + review("b2", 1)],
  ["a tagged card's first reviews", () => review("a4", 3) + review("a4", 1) + review("a1", 3)],
  [
    "beta's cards forgotten until it turns weak",
    () => ["b1", "b2", "b3", "b1", "b2", "b3", "b1"].map((c) => review(c, 1)).join(""),
  ],
  [
    "a card deleted with its reviews (rows inside the log)",
    () =>
      "DELETE FROM review_log WHERE item_id = 'a1'; DELETE FROM object_tags WHERE object_id = 'a1';",
  ],
  [
    "a card's reviews gone (rows inside the log, links kept)",
    () => "DELETE FROM review_log WHERE item_id = 'a2';",
  ],
  [
    "the newest grade undone and another graded in its rowid",
    () => `DELETE FROM review_log WHERE rowid = (SELECT MAX(rowid) FROM review_log);
        INSERT INTO review_log(id, item_id, rating, state, review) VALUES ('redo', 'a3', 3, 'review', 999);`,
  ],
  [
    "the newest link replaced by another in its rowid",
    () => `DELETE FROM object_tags WHERE rowid = (SELECT MAX(rowid) FROM object_tags);
        INSERT INTO object_tags(tag_id, object_type, object_id) VALUES ('gamma', 'item', 'a1');
        INSERT INTO review_log(id, item_id, rating, state, review) VALUES ('g1', 'a1', 1, 'review', 999);`,
  ],
  ["a tag renamed", () => "UPDATE tags SET name = 'renamed', modified = 2 WHERE id = 'alpha';"],
  ["the threshold raised", () => setSetting("review_weak_area_threshold", "0.9")],
  [
    "the minimum reviews raised past alpha's",
    () => setSetting("review_weak_area_min_reviews", "16"),
  ],
];

/** Runs one of CHANGES. */
async function apply(change: () => string | Promise<void>): Promise<void> {
  const step = await change();
  if (typeof step === "string") cli(step);
}

describe("the nudge's weak tags", () => {
  it.each(CHANGES)("follows %s", async (_, change) => {
    expect(await loadNudgeWeakTags()).toEqual(await freshWeakTags());
    await apply(change);
    expect(await keptTagRecallStats()).toEqual(await tagRecallStats());
    expect(await loadNudgeWeakTags()).toEqual(await freshWeakTags());
    // And again with nothing changed.
    expect(await loadNudgeWeakTags()).toEqual(await freshWeakTags());
  });

  it("counts a tag's cards once whatever their ids, when counting anew", async () => {
    // Ids at and around every place a count could split the cards' ids.
    const ids = [
      "",
      "0",
      "00",
      "1",
      "1z",
      "9~",
      "A",
      "F0",
      "a",
      "a0",
      "ez",
      "f",
      "f0",
      "g",
      "z",
      "ä",
    ];
    cli(`INSERT INTO items(id, fields, queue_status) VALUES ${ids.map((c) => `('${c}', '{}', 'normal')`).join(", ")};
      INSERT INTO object_tags(tag_id, object_type, object_id) VALUES
        ${ids.map((c, k) => `('${k % 2 === 0 ? "gamma" : "beta"}', 'item', '${c}'), ('alpha', 'item', '${c}')`).join(", ")};
      ${ids.map((c, k) => review(c, (k % 4) + 1) + review(c, 3)).join("")}`);
    await restart();
    const fresh = await tagRecallStats();
    expect(fresh.find((t) => t.tag_id === "alpha")?.cards).toBe(ids.length + 3);
    expect(await keptTagRecallStats()).toEqual(fresh);
  });

  it("adds new rows once when asked twice at the same time", async () => {
    await keptTagRecallStats();
    cli(review("b1", 1) + review("a4", 3));
    const [one, two] = await Promise.all([keptTagRecallStats(), keptTagRecallStats()]);
    const fresh = await tagRecallStats();
    expect([one, two]).toEqual([fresh, fresh]);
  });

  it("names alpha weak and beta not, and keeps adding rows one grade at a time", async () => {
    expect((await loadNudgeWeakTags()).map((t) => [t.name, t.reviews, t.correct])).toEqual([
      ["alpha", 15, 6],
    ]);
    for (let k = 0; k < 12; k++) {
      cli(review(`b${(k % 3) + 1}`, 1));
      expect(await loadNudgeWeakTags()).toEqual(await freshWeakTags());
    }
    expect((await loadNudgeWeakTags()).map((t) => t.name)).toEqual(["alpha", "beta"]);
  });
});

describe("the totals kept across program starts", () => {
  it("takes the stored totals after a start and counts only the rows graded since", async () => {
    await keptTagRecallStats();
    await storeKeptTagRecall();
    // A figure only the stored totals hold: a whole-log count would not show it.
    const stored = JSON.parse((await storedText()) as string);
    const beta = stored.tags.find((t: { tag_id: string }) => t.tag_id === "beta");
    beta.reviews += 100;
    beta.correct += 100;
    await setStored(JSON.stringify(stored));
    await restart();
    cli(review("b1", 1));
    const fresh = (await tagRecallStats()).find((t) => t.tag_id === "beta");
    const kept = (await keptTagRecallStats()).find((t) => t.tag_id === "beta");
    expect(kept?.reviews).toBe((fresh?.reviews ?? 0) + 100);
  });

  it("stores the moved totals on its own a little after an ask", async () => {
    await loadNudgeWeakTags();
    await vi.waitFor(async () => expect(await storedText()).toBeDefined(), { timeout: 5000 });
    await restart();
    cli(review("a4", 1));
    expect(await keptTagRecallStats()).toEqual(await tagRecallStats());
  });

  it.each(CHANGES)("follows %s between two starts", async (_, change) => {
    await loadNudgeWeakTags();
    await storeKeptTagRecall();
    await restart();
    await apply(change);
    expect(await keptTagRecallStats()).toEqual(await tagRecallStats());
    expect(await loadNudgeWeakTags()).toEqual(await freshWeakTags());
    // The totals stored after the change hold at the next start too.
    await storeKeptTagRecall();
    await restart();
    cli(review("b3", 1));
    expect(await keptTagRecallStats()).toEqual(await tagRecallStats());
  });

  type Stored = {
    layout: unknown;
    mark: Record<string, unknown>;
    tagsKey: unknown;
    tags: Array<Record<string, unknown>>;
  };
  it.each<[string, (s: Stored) => unknown]>([
    ["text that is no JSON", () => '{"layout": 1, '],
    ["JSON null", () => null],
    [
      "another layout, counting otherwise",
      (s) => ({
        ...s,
        layout: 2,
        tags: s.tags.map((t) => ({ ...t, reviews: Number(t.reviews) * 2 })),
      }),
    ],
    ["a count that is text", (s) => ({ ...s, tags: s.tags.map((t) => ({ ...t, reviews: "15" })) })],
    ["a negative count", (s) => ({ ...s, tags: s.tags.map((t) => ({ ...t, again: -1 })) })],
    [
      "more clean recalls than reviews",
      (s) => ({ ...s, tags: s.tags.map((t) => ({ ...t, correct: 1000 })) }),
    ],
    ["tags that are no list", (s) => ({ ...s, tags: { alpha: s.tags[0] } })],
    ["a mark without its id", (s) => ({ ...s, mark: { last: s.mark.last, total: s.mark.total } })],
    [
      "a mark past the log's end",
      (s) => ({ ...s, mark: { ...s.mark, last: 10_000, lastId: "elsewhere" } }),
    ],
    ["another file's tags", (s) => ({ ...s, tagsKey: "[9,null,[0,null,null]]" })],
  ])("counts anew over %s", async (_, damage) => {
    await keptTagRecallStats();
    await storeKeptTagRecall();
    const good = JSON.parse((await storedText()) as string) as Stored;
    const bad = damage(good);
    await setStored(typeof bad === "string" ? bad : JSON.stringify(bad));
    await restart();
    cli(review("a1", 1));
    expect(await keptTagRecallStats()).toEqual(await tagRecallStats());
    // And the damaged value is replaced by a sound one.
    await storeKeptTagRecall();
    await restart();
    expect(await keptTagRecallStats()).toEqual(await tagRecallStats());
    expect(JSON.parse((await storedText()) as string).layout).toBe(1);
  });
});
