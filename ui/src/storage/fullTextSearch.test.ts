import { describe, expect, it } from "vitest";
import { failureText, invoke } from "../platform";
import { useHarness } from "../test/harness";
import { closeCollection, dbExecute, dbSelect, openCollection } from "./connection";
import { insertItem } from "./repositories/items";
import { insertSource } from "./repositories/sources";
import { insertTopic } from "./repositories/topics";
import { FULL_TEXT_TRIGGERS } from "./schema";
import { searchSourcesAndTopics, searchTopics, toFtsMatchQuery } from "./search";
import {
  checkCollectionFile,
  collectionPath,
  olderCollectionSql,
  SCANNING_FULL_TEXT_TRIGGERS,
  sqliteCli,
  TOPIC_SEARCH_SQL,
  writeCollectionFile,
} from "./testSupport";

const harness = useHarness();
const file = collectionPath(harness.appDataDir);

const ftsSegments = (table: "topics_fts" | "items_fts") =>
  dbSelect(`SELECT count(*) AS n, sum(length(block)) AS bytes FROM ${table}_data`);

const storedTriggers = () =>
  dbSelect<{ name: string; sql: string }>(
    "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
  );

/** The triggers as this program creates them, as SQLite stores them. */
const currentTriggers = Object.entries(FULL_TEXT_TRIGGERS)
  .map(([name, sql]) => ({
    name,
    sql: sql.replace("CREATE TRIGGER IF NOT EXISTS ", "CREATE TRIGGER "),
  }))
  .sort((a, b) => a.name.localeCompare(b.name));

/** A current file as the earlier program left it: scanning triggers, rows indexed through them. */
function fileWithOldTriggers(): string {
  return `${olderCollectionSql("24")}
ALTER TABLE topics ADD COLUMN title TEXT NOT NULL DEFAULT '';
DELETE FROM items WHERE id = 'c2';
CREATE VIRTUAL TABLE topics_fts USING fts5(id UNINDEXED, title, content, tokenize='unicode61');
CREATE VIRTUAL TABLE items_fts USING fts5(id UNINDEXED, text, tokenize='unicode61');
INSERT INTO topics_fts(id, title, content) SELECT id, title, content FROM topics;
INSERT INTO items_fts(id, text) SELECT id, 'Fjord Norway' FROM items;
${SCANNING_FULL_TEXT_TRIGGERS}
INSERT INTO topics(id, source_id, title, content) VALUES ('late', 's1', 'Moraine', 'Left by glaciers');
-- indexed twice by an earlier backfill
INSERT INTO topics_fts(id, title, content) VALUES ('ext', '', 'Glaciers carve valleys');
INSERT INTO schema_meta VALUES ('topics_fts_backfilled', '1'), ('items_fts_backfilled', '1');
`;
}

const QUERIES = ["glacier*", "valleys", "moraine", "atlas"];

function cliAnswers(): string {
  return QUERIES.map((q) =>
    sqliteCli(file, `SELECT id FROM topics_fts WHERE topics_fts MATCH '${q}' ORDER BY id;`),
  ).join("|");
}

async function pageAnswers(): Promise<string> {
  const out: string[] = [];
  for (const q of QUERIES) {
    const rows = await dbSelect<{ id: string }>(
      "SELECT id FROM topics_fts WHERE topics_fts MATCH $1 ORDER BY id",
      [q],
    );
    out.push(rows.map((r) => `${r.id}\n`).join(""));
  }
  return out.join("|");
}

describe("full-text rows follow topics and cards", () => {
  it("leave the index alone when only a schedule changes, and rewrite it when text does", async () => {
    const topic = await insertTopic({ title: "Photosynthesis" });
    const card = await insertItem({ fields: '{"front":"Paris","back":"France"}' });

    const topicsBefore = await ftsSegments("topics_fts");
    const cardsBefore = await ftsSegments("items_fts");
    await dbExecute("UPDATE topics SET due = 5, priority = 0.9 WHERE id = $1", [topic.id]);
    await dbExecute("UPDATE items SET due = 5, stability = 3 WHERE id = $1", [card.id]);
    expect(await ftsSegments("topics_fts")).toEqual(topicsBefore);
    expect(await ftsSegments("items_fts")).toEqual(cardsBefore);

    await dbExecute(`UPDATE items SET fields = '{"front":"Lyon"}' WHERE id = $1`, [card.id]);
    expect(await ftsSegments("items_fts")).not.toEqual(cardsBefore);
    expect(await dbSelect("SELECT id, text FROM items_fts WHERE items_fts MATCH 'lyon'")).toEqual([
      { id: card.id, text: "Lyon   " },
    ]);
    expect(checkCollectionFile(file)).toBe("ok");
  });
});

describe("a file written with the scanning triggers", () => {
  it("opens with the triggers replaced, its FTS rows kept and the same answers", async () => {
    await closeCollection();
    writeCollectionFile(file, fileWithOldTriggers());
    const rowsBefore = sqliteCli(
      file,
      "SELECT rowid, id, title, content FROM topics_fts ORDER BY rowid;",
    );
    const answersBefore = cliAnswers();

    await openCollection();

    expect(await storedTriggers()).toEqual(currentTriggers);
    expect(
      (
        await dbSelect<{ rowid: number; id: string; title: string; content: string }>(
          "SELECT rowid, id, title, content FROM topics_fts ORDER BY rowid",
        )
      )
        .map((r) => `${r.rowid}|${r.id}|${r.title}|${r.content}\n`)
        .join(""),
    ).toBe(rowsBefore);
    expect(await pageAnswers()).toBe(answersBefore);

    // The converted triggers: both rows of the twice-indexed topic go with it.
    await dbExecute("DELETE FROM topics WHERE id = 'ext'");
    await dbExecute("UPDATE topics SET title = 'Esker' WHERE id = 'late'");
    await dbExecute("DELETE FROM items WHERE id = 'c1'");
    expect(
      await dbSelect("SELECT id FROM topics_fts WHERE id IN ('ext', 'late') ORDER BY id"),
    ).toEqual([{ id: "late" }]);
    expect(await dbSelect("SELECT id FROM topics_fts WHERE topics_fts MATCH 'esker'")).toEqual([
      { id: "late" },
    ]);
    expect(await dbSelect("SELECT count(*) AS n FROM items_fts")).toEqual([{ n: 0 }]);

    const converted = await dbSelect("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    await closeCollection();
    await openCollection();
    expect(await dbSelect("SELECT type, name, sql FROM sqlite_master ORDER BY name")).toEqual(
      converted,
    );
    await closeCollection();
    expect(checkCollectionFile(file)).toBe("ok");
  });

  it("gets the current triggers back when a portable copy dropped them", async () => {
    const rowsBefore = sqliteCli(file, "SELECT rowid, id, title FROM topics_fts ORDER BY rowid;");
    sqliteCli(
      file,
      Object.keys(FULL_TEXT_TRIGGERS)
        .map((n) => `DROP TRIGGER ${n};`)
        .join("\n"),
    );

    await openCollection();
    expect(await storedTriggers()).toEqual(currentTriggers);
    await closeCollection();
    expect(sqliteCli(file, "SELECT rowid, id, title FROM topics_fts ORDER BY rowid;")).toBe(
      rowsBefore,
    );
  });
});

describe("searching the way the Contents tree does", () => {
  it.each([
    { text: "graph th", match: "graph th*" },
    { text: "  Graph   THEORY ", match: "graph theory*" },
    { text: "C++ & Java!", match: "c java*" },
    { text: "x-ray/2024", match: "x ray 2024*" },
    { text: "Ünïcode Straße", match: "ünïcode straße*" },
    { text: 'NOT "near(', match: "not near*" },
    { text: " -- ", match: null },
  ])("$text -> $match", ({ text, match }) => {
    expect(toFtsMatchQuery(text)).toBe(match);
  });

  it("lists matching sources, then topics by rank, with their source and a snippet", async () => {
    const book = await insertSource({ type: "book", title: "Introduction to Graph Theory" });
    await insertSource({ type: "article", title: "Paragraph thinking" });
    const long = `Graph theory studies ${"vertices and edges ".repeat(20)}`;
    const hit = await insertTopic({ source_id: book.id, title: "Graph theorems", content: long });
    await insertTopic({ title: "Graphite", content: "a mineral" });
    // Only the last word is a prefix: "graphs" is not the word "graph".
    await insertTopic({ title: "Theory of graphs", content: "the other word order" });
    await insertSource({ type: "pdf", title: "50 percent rule" });

    const results = await searchSourcesAndTopics("graph th");
    expect(results.map((r) => [r.kind, r.title])).toEqual([
      ["source", "Introduction to Graph Theory"],
      ["source", "Paragraph thinking"],
      ["topic", "Graph theorems"],
    ]);
    expect(results[2]).toEqual({
      kind: "topic",
      id: hit.id,
      title: "Graph theorems",
      source_id: book.id,
      source_title: "Introduction to Graph Theory",
      source_type: "book",
      snippet: long.slice(0, 160),
    });
    expect(results[0]?.snippet).toBe("");
    expect(await searchSourcesAndTopics("   ")).toEqual([]);
    expect(await searchTopics('NOT "near(')).toEqual([]);
    expect((await searchSourcesAndTopics("50%")).map((r) => r.title)).toEqual([]);
  });

  it("ranks the first page as ranking every match would, ties in index order", async () => {
    // Scores spread by how often the word occurs and how long the text is,
    // with runs of identical topics (equal scores) across the page's edge.
    for (let i = 0; i < 40; i++) {
      const hits = 1 + (i % 5);
      const padding = "filler ".repeat(3 * (i % 4));
      await insertTopic({ title: `Note ${i}`, content: `${"zebrafish ".repeat(hits)}${padding}` });
    }
    for (let i = 0; i < 6; i++) await insertTopic({ title: "Twin", content: "zebra stripes" });
    const everyMatchRanked = (match: string, limit: number) =>
      dbSelect<{ id: string }>(
        "SELECT t.id FROM topics_fts f JOIN topics t ON t.id = f.id WHERE topics_fts MATCH $1 ORDER BY f.rank LIMIT $2",
        [match, limit],
      );
    for (const [text, limit] of [
      ["zebrafish", 7],
      ["zeb", 12],
      ["zeb", 100],
      ["zebra stripes", 3],
    ] as const) {
      const page = (await searchTopics(text, limit)).map((r) => r.id);
      const expected = (await everyMatchRanked(toFtsMatchQuery(text) as string, limit)).map(
        (r) => r.id,
      );
      expect(page, `${text} / ${limit}`).toEqual(expected);
      expect(page.length).toBe(Math.min(limit, text === "zebra stripes" ? 6 : 46));
    }
  });

  it("gives what the single ranking query gives, over many matches and ties", async () => {
    // 3,000 topics: a common word in most, runs of identical texts (equal
    // scores), topics without a source, a rare word, deleted rows between.
    const source = await insertSource({ type: "book", title: "Rivers" });
    await dbExecute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
       INSERT INTO topics(id, source_id, title, content)
       SELECT 'bulk' || i, CASE WHEN i % 3 = 0 THEN $1 END, 'Bulk ' || (i % 40),
         CASE i % 4
           WHEN 0 THEN 'the river and the delta'
           WHEN 1 THEN 'theory of ' || substr('prisms prose photons there then ', 1 + i % 23) || i
           WHEN 2 THEN printf('%.*c', 1 + i % 9, 'x') || ' the the then ' || (i % 7)
           ELSE 'prairie theme ' || (CASE WHEN i % 250 = 3 THEN 'quorvalite ' ELSE '' END) || i
         END FROM n`,
      [source.id],
    );
    await dbExecute(
      "DELETE FROM topics WHERE id LIKE 'bulk%' AND CAST(substr(id, 5) AS INTEGER) % 13 = 6",
    );
    for (const [text, limit] of [
      ["the", 100],
      ["th", 100],
      ["pr", 37],
      ["the river", 100],
      ["river delta", 2000],
      ["theory prisms", 100],
      ["quorvalite", 100],
      ["bulk", 100],
      ["nothing here", 100],
    ] as const) {
      const reference = await dbSelect(TOPIC_SEARCH_SQL, [toFtsMatchQuery(text), limit]);
      const results = await searchTopics(text, limit);
      expect(results, `${text} / ${limit}`).toEqual(reference);
    }
  });

  it("fails on an expression the index cannot read with the index's own message", async () => {
    const single = await dbSelect(TOPIC_SEARCH_SQL, ["the AND", 10]).catch(failureText);
    expect(single).toMatch(/fts5: syntax error/);
    const ranked = await invoke("rank_topic_matches", {
      db: "sqlite:collection.db",
      match: "the AND",
      limit: 10,
    }).catch(failureText);
    expect(ranked).toBe(single);
  });
});
