// Weak-area and statistics queries on the real host, on collections written
// with the sqlite3 CLI; figures are checked against the CLI's own answers.

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { useHarness } from "../../test/harness";
import {
  setDayStartHour,
  studyDayKey,
  studyDayStart,
  studyDayStartAfter,
} from "../scheduling/studyDay";
import { calibrationLine } from "../testing/calibrationLine";
import { resetCollection } from "../testing/collection";
import { local } from "../testing/timeZone";
import {
  calibrationAlerts,
  calibrationGroups,
  calibrationStats,
  cardStateCounts,
  collectWeakAreaCards,
  dueForecast,
  filterWeakTags,
  gradeCounts,
  leechLabel,
  memoryStrength,
  periodFigures,
  periodSummary,
  reviewCountsByDay,
  reviewStreakDays,
  tagRecallStats,
  weekKey,
  weeklyRetention,
} from "./studyStats";

process.env.TZ = "Europe/Berlin";
const harness = useHarness();
const DAY = 86_400_000;

function cli(sql: string): string {
  return execFileSync("sqlite3", [join(harness.appDataDir, "collection.db"), sql], {
    encoding: "utf8",
  }).trim();
}

/** `n` reviews of fresh cards tagged `tag`: the first `good` rated 3, the rest 1. */
function taggedReviews(tag: string, n: number, good: number, predicted: number | null, at: number) {
  cli(`INSERT OR IGNORE INTO tags(id, name) VALUES ('${tag}', '${tag}');
    WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < ${n})
    INSERT INTO items(id, fields, queue_status, due) SELECT '${tag}-c' || x, '{"front":"q ${tag}"}', 'normal', x FROM k;
    INSERT INTO object_tags(tag_id, object_type, object_id) SELECT '${tag}', 'item', id FROM items WHERE id LIKE '${tag}-c%';
    WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < ${n})
    INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall)
      SELECT '${tag}-r' || x, '${tag}-c' || x, CASE WHEN x < ${good} THEN 3 ELSE 1 END, 'review', ${at} + x,
      ${predicted === null ? "NULL" : predicted} FROM k;`);
}

beforeEach(async () => {
  await resetCollection();
  cli("DELETE FROM tags; DELETE FROM object_tags;");
  setDayStartHour(4);
});

describe("weak areas", () => {
  it("counts a tag weak only strictly below the threshold and with enough reviews", async () => {
    const now = Date.now();
    taggedReviews("exact70", 10, 7, null, now - DAY);
    taggedReviews("four", 4, 0, null, now - DAY);
    taggedReviews("weak", 10, 6, null, now - DAY);
    const rows = await tagRecallStats();
    expect(rows.map((r) => [r.name, r.reviews, r.correct, r.cards])).toEqual([
      ["four", 4, 0, 4],
      ["weak", 10, 6, 10],
      ["exact70", 10, 7, 10],
    ]);
    const weak = filterWeakTags(rows, { threshold: 0.7, minReviews: 5 });
    expect(weak.map((r) => r.name)).toEqual(["weak"]);
    const cards = await collectWeakAreaCards(weak, 3);
    expect(cards.map((c) => c.id)).toEqual(["weak-c0", "weak-c1", "weak-c2"]);
  });

  it("alerts only from 20 calibrated reviews, and predicted 0.9 against 0.6 is underperforming", async () => {
    const now = Date.now();
    taggedReviews("nineteen", 19, 5, 0.9, now - DAY);
    taggedReviews("unpredicted", 30, 0, null, now - DAY);
    taggedReviews("twenty", 20, 12, 0.9, now - DAY);
    taggedReviews("old", 20, 0, 0.9, now - 120 * DAY);
    const tags = await calibrationStats("tag", {}, now);
    expect(tags.map((r) => r.name)).toEqual(["twenty"]);
    const [row] = tags;
    expect(row?.severity).toBe("underperforming");
    expect(Math.round((row?.gap ?? 0) * 100)).toBe(-30);
    expect([row?.expectedRecall, row?.actualRecall, row?.again, row?.good]).toEqual([
      0.9, 0.6, 8, 12,
    ]);
    const alerts = calibrationAlerts(await calibrationGroups(now));
    // The default deck holds both tags' cards: 17 of 39 recalled, the larger gap.
    expect(alerts.map((a) => `${a.kind}:${a.name}:${a.reviews}`)).toEqual([
      "deck:Uncategorized:39",
      "tag:twenty:20",
    ]);
  });

  it("tag recall and calibration equal the plain per-review statements on cards with many reviews and tags", async () => {
    const now = Date.now();
    // 14 cards with 1 to 14 reviews of every grade, over 150 days, some
    // without a prediction; tags overlap (a card may carry two), sources come
    // from the card or its parent topic, decks from the card or the default.
    cli(`INSERT INTO sources(id, title) VALUES ('s1', 'One'), ('s2', 'Two');
      INSERT INTO topics(id, source_id) VALUES ('tp', 's2');
      INSERT INTO decks(id, name, is_default) VALUES ('d1', 'Deck one', 0), ('dd', 'Default', 1);
      INSERT INTO tags(id, name) VALUES ('ta', 'alpha'), ('tb', 'beta'), ('tc', 'gamma');
      WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 14)
      INSERT INTO items(id, fields, queue_status, source_id, parent_id, deck_id)
        SELECT 'm' || x, '{}', 'normal', CASE WHEN x % 2 = 0 THEN 's1' END, 'tp', CASE WHEN x % 3 = 0 THEN 'd1' END FROM k;
      INSERT INTO object_tags(tag_id, object_type, object_id)
        SELECT 'ta', 'item', id FROM items WHERE id LIKE 'm%' AND CAST(substr(id, 2) AS INTEGER) % 2 = 0
        UNION ALL SELECT 'tb', 'item', id FROM items WHERE id LIKE 'm%' AND CAST(substr(id, 2) AS INTEGER) % 3 = 0
        UNION ALL SELECT 'tc', 'item', 'm13' UNION ALL SELECT 'tc', 'topic', 'tp';
      WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 14),
        j(y) AS (SELECT 0 UNION ALL SELECT y + 1 FROM j WHERE y + 1 < 14)
      INSERT INTO review_log(id, item_id, rating, state, review, predicted_recall)
        SELECT 'mr' || x || '-' || y, 'm' || x, (x * 7 + y * 3) % 4 + 1, 'review', ${now} - (y * 11 + x) * ${DAY},
          CASE WHEN y % 4 = 3 THEN NULL ELSE 0.35 + ((x + y) % 6) / 10.0 END
        FROM k JOIN j ON y <= x;`);
    const tagLines = (await tagRecallStats()).map((r) =>
      [r.tag_id, r.name, r.reviews, r.again, r.hard, r.correct, r.cards].join("|"),
    );
    expect(tagLines.join("\n")).toBe(
      cli(`SELECT g.id, g.name, COUNT(*), SUM(r.rating = 1), SUM(r.rating = 2), SUM(r.rating >= 3), COUNT(DISTINCT r.item_id)
        FROM review_log r JOIN object_tags ot ON ot.object_id = r.item_id AND ot.object_type = 'item' JOIN tags g ON g.id = ot.tag_id
        GROUP BY g.id ORDER BY CAST(SUM(r.rating >= 3) AS REAL) / COUNT(*), COUNT(*) DESC, g.id`),
    );
    const groupOf = {
      tag: "JOIN object_tags ot ON ot.object_id = r.item_id AND ot.object_type = 'item' JOIN tags g ON g.id = ot.tag_id",
      source:
        "JOIN items i ON i.id = r.item_id LEFT JOIN topics pt ON pt.id = i.parent_id LEFT JOIN sources g ON g.id = COALESCE(i.source_id, pt.source_id)",
      deck: "JOIN items i ON i.id = r.item_id LEFT JOIN decks g ON g.id = COALESCE(i.deck_id, 'dd')",
    } as const;
    const nameOf = { tag: "g.name", source: "g.title", deck: "g.name" } as const;
    for (const kind of ["tag", "source", "deck"] as const) {
      const rows = await calibrationStats(kind, { minReviews: 5 }, now);
      expect(rows.map(calibrationLine)).toEqual(
        cli(`SELECT id, name, reviews, printf('%.9f', expected), printf('%.9f', actual), printf('%.9f', clean), a, h, g, e,
            CASE WHEN actual - expected <= -0.20 THEN 'underperforming' WHEN actual - expected <= -0.10 THEN 'fragile' ELSE 'on_track' END
          FROM (SELECT g.id AS id, ${nameOf[kind]} AS name, COUNT(*) AS reviews, AVG(r.predicted_recall) AS expected,
              AVG(r.rating >= 2) AS actual, AVG(r.rating >= 3) AS clean, SUM(r.rating = 1) AS a, SUM(r.rating = 2) AS h,
              SUM(r.rating = 3) AS g, SUM(r.rating = 4) AS e
            FROM review_log r ${groupOf[kind]}
            WHERE r.predicted_recall IS NOT NULL AND r.review >= ${now - 90 * DAY} AND g.id IS NOT NULL
            GROUP BY g.id HAVING COUNT(*) >= 5)
          ORDER BY actual - expected, reviews DESC, name`).split("\n"),
      );
      expect(rows.length).toBeGreaterThan(0);
    }
  });

  it.each([
    [2026, 1, 1],
    [2026, 1, 4],
    [2026, 1, 5],
    [2026, 3, 29],
    [2026, 10, 25],
    [2027, 1, 3],
    [2028, 12, 31],
  ])("the week of %i-%i-%i is SQLite's %%Y-W%%W of that local date", (y, m, d) => {
    const t = local(y, m, d, 15);
    expect(weekKey(t)).toBe(
      cli(`SELECT strftime('%Y-W%W', ${t} / 1000, 'unixepoch', 'localtime')`),
    );
  });

  it.each([
    ['{"kind":"cloze","text":"a {{c1::b}} c"}', "a b c"],
    ['{"kind":"slider","question":"How hot?"}', "How hot?"],
    ['{"kind":"occlusion"}', "(image occlusion)"],
    ['{"front":"Front"}', "Front"],
    ["{broken", "(card)"],
  ])("a repeated miss with fields %s reads %s", (fields, label) => {
    expect(leechLabel(fields)).toBe(label);
  });
});

describe("study days of the activity figures", () => {
  it("a review at 01:00 counts for the study day before with day start 4, and streaks need today", async () => {
    const now = local(2026, 6, 10, 12);
    cli(`INSERT INTO items(id) VALUES ('c');
      INSERT INTO review_log(id, item_id, rating, review) VALUES
        ('a', 'c', 3, ${local(2026, 6, 9, 1)}), ('b', 'c', 3, ${local(2026, 6, 9, 23, 50)});`);
    const rows = await reviewCountsByDay(30, now);
    expect(rows).toEqual([
      { date: "2026-06-08", count: 1 },
      { date: "2026-06-09", count: 1 },
    ]);
    // Only yesterday's study day has reviews: no streak.
    expect(reviewStreakDays(rows, now)).toBe(0);
    // At 00:30 the study day of 23:50 is still running.
    expect(reviewStreakDays(rows, local(2026, 6, 10, 0, 30))).toBe(2);
    setDayStartHour(0);
    expect(await reviewCountsByDay(30, now)).toEqual([{ date: "2026-06-09", count: 2 }]);
  });
});

describe("stats figures", () => {
  it("equal the figures the sqlite3 CLI computes from the same rows", async () => {
    const now = Date.now();
    cli(`WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 400)
      INSERT INTO items(id, state, queue_status, due, stability, reps, lapses)
      SELECT 'c' || x, CASE x % 4 WHEN 0 THEN 'new' WHEN 1 THEN 'learning' WHEN 2 THEN 'review' ELSE 'relearning' END,
        CASE WHEN x % 10 = 0 THEN 'suspended' ELSE 'normal' END, ${now} + (x - 40) * ${DAY / 8}, x * 0.7,
        CASE WHEN x % 4 = 0 THEN 0 ELSE 3 END, x % 3 FROM k;
      WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < 3000)
      INSERT INTO review_log(id, item_id, rating, review) SELECT 'r' || x, 'c' || (x % 400), 1 + x % 4, ${now} - x * ${DAY / 30} FROM k;
      INSERT INTO review_log(id, item_id, rating, review) VALUES
        ('odd-0', 'c1', 0, ${now - 1000}), ('odd-1.5', 'c2', 1.5, ${now - 2000}), ('odd-5', 'c3', 5, ${now - 3000});`);
    const since = now - 30 * DAY;
    const [total, recalled, items] = cli(
      `SELECT COUNT(*), AVG(rating >= 2), COUNT(DISTINCT item_id) FROM review_log WHERE review >= ${since}`,
    ).split("|");
    const summary = await periodSummary(30, now);
    expect([summary.total, summary.items]).toEqual([Number(total), Number(items)]);
    // 90 reviews over 400 cards: the distinct cards are counted from the reviews
    // (above, 900 reviews: from the cards).
    const short = await periodSummary(3, now);
    expect([short.total, short.items].join("|")).toBe(
      cli(
        `SELECT COUNT(*), COUNT(DISTINCT item_id) FROM review_log WHERE review >= ${now - 3 * DAY}`,
      ),
    );
    expect(summary.retention).toBeCloseTo(Number(recalled), 12);
    const days = await reviewCountsByDay(30, now);
    expect(summary.bestDay).toBe(Math.max(...days.map((d) => d.count)));
    expect(days.reduce((n, d) => n + d.count, 0)).toBe(Number(total));
    expect(summary.avgPerDay).toBeCloseTo(Number(total) / 30, 6);

    const grades = await gradeCounts(30, now);
    expect([grades.again, grades.hard, grades.good, grades.easy].join("|")).toBe(
      cli(
        `SELECT SUM(rating = 1), SUM(rating = 2), SUM(rating = 3), SUM(rating = 4) FROM review_log WHERE review >= ${since}`,
      ),
    );
    // The Stats view reads the summary and the grades in one go, and the
    // weeks' counts and recalled shares from one read of each day.
    expect(await periodFigures(30, now)).toEqual({ summary, grades });
    const weeks = await weeklyRetention(30, now);
    expect(weeks.map((w) => `${w.week}|${w.reviews}|${w.recalled.toFixed(9)}`)).toEqual(
      cli(
        `SELECT strftime('%Y-W%W', review / 1000, 'unixepoch', 'localtime') AS week, COUNT(*), printf('%.9f', AVG(rating >= 2))
          FROM review_log WHERE review >= ${now - 35 * DAY} GROUP BY week ORDER BY MIN(review)`,
      ).split("\n"),
    );
    const states = await cardStateCounts();
    expect(states.suspended).toBe(
      Number(cli("SELECT COUNT(*) FROM items WHERE queue_status = 'suspended'")),
    );
    expect(states.review).toBe(
      Number(
        cli("SELECT COUNT(*) FROM items WHERE queue_status <> 'suspended' AND state = 'review'"),
      ),
    );
    const strength = await memoryStrength();
    expect(strength.reduce((n, b) => n + b.count, 0)).toBe(
      Number(cli("SELECT COUNT(*) FROM items WHERE queue_status <> 'suspended'")),
    );

    const forecast = await dueForecast(now);
    expect(forecast.days).toHaveLength(30);
    expect(forecast.days[0]?.date).toBe(studyDayKey(now));
    const end = studyDayStartAfter(studyDayStart(now), 30);
    const upcoming = forecast.days.reduce((n, d) => n + d.count, 0);
    expect([forecast.overdue, upcoming]).toEqual([
      Number(
        cli(
          `SELECT COUNT(*) FROM items WHERE queue_status = 'normal' AND due < ${studyDayStart(now)}`,
        ),
      ),
      Number(
        cli(
          `SELECT COUNT(*) FROM items WHERE queue_status = 'normal' AND due >= ${studyDayStart(now)} AND due < ${end}`,
        ),
      ),
    ]);
  });

  it.each([
    [
      "the daily counts",
      "SELECT COUNT(*) FROM review_log WHERE review >= 5 GROUP BY review / 86400000",
    ],
    [
      "the period summary",
      "SELECT COUNT(*), AVG(rating >= 2), COUNT(DISTINCT item_id) FROM review_log WHERE review >= 5",
    ],
    [
      "the weekly retention",
      "SELECT strftime('%Y-W%W', review / 1000, 'unixepoch', 'localtime') AS week, COUNT(*) FROM review_log WHERE review >= 5 GROUP BY week",
    ],
    ["the first review", "SELECT MIN(review) FROM review_log"],
  ])("%s read the review index, never a full scan of review_log", (_name, sql) => {
    const plan = cli(`EXPLAIN QUERY PLAN ${sql}`);
    expect(plan).toMatch(/idx_reviewlog_rev/);
    expect(plan).not.toMatch(/SCAN review_log(?! USING)/);
  });
});
