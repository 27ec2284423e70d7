// Test fixtures for storage: collection files written with the sqlite3 CLI,
// so older layouts come from a real tool rather than from our own schema code.

import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";

export function sqliteCli(file: string, sql: string): string {
  mkdirSync(dirname(file), { recursive: true });
  return execFileSync("sqlite3", ["-batch", file], { input: sql, encoding: "utf8" });
}

/** Replaces a collection file and its write-ahead companions with a fresh file built by `sql`. */
export function writeCollectionFile(file: string, sql: string): void {
  for (const suffix of ["", "-wal", "-shm", "-journal"]) rmSync(file + suffix, { force: true });
  sqliteCli(file, sql);
}

export function listDir(dir: string): string[] {
  return existsSync(dir) ? readdirSync(dir).sort() : [];
}

export const collectionPath = (appDataDir: string): string => join(appDataDir, "collection.db");

/**
 * A collection as an older program left it: topics without title, A-Factor,
 * root flag, deck or sibling order; cards without deck; review rows without
 * predicted recall; a locator index without order; no full-text tables, no
 * device-settings table.
 */
export function olderCollectionSql(version: string): string {
  return `
CREATE TABLE schema_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO schema_meta VALUES ('schema_version', '${version}');
CREATE TABLE sources (id TEXT PRIMARY KEY, type TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',
  path TEXT, url TEXT, meta TEXT, created INTEGER NOT NULL DEFAULT 0, modified INTEGER NOT NULL DEFAULT 0);
CREATE TABLE decks (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', weight REAL NOT NULL DEFAULT 1,
  new_per_day INTEGER NOT NULL DEFAULT 0, is_default INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0, modified INTEGER NOT NULL DEFAULT 0);
CREATE TABLE topics (id TEXT PRIMARY KEY, source_id TEXT REFERENCES sources(id) ON DELETE CASCADE,
  parent_id TEXT REFERENCES topics(id) ON DELETE CASCADE, content TEXT NOT NULL DEFAULT '', locator TEXT,
  priority REAL NOT NULL DEFAULT 0.5, interval REAL NOT NULL DEFAULT 0, due INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'active', created INTEGER NOT NULL DEFAULT 0, modified INTEGER NOT NULL DEFAULT 0);
CREATE TABLE items (id TEXT PRIMARY KEY, source_id TEXT REFERENCES sources(id) ON DELETE SET NULL,
  parent_id TEXT, template_id TEXT, fields TEXT NOT NULL DEFAULT '{}', locator TEXT,
  due INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'new', queue_status TEXT NOT NULL DEFAULT 'normal',
  stability REAL NOT NULL DEFAULT 0, difficulty REAL NOT NULL DEFAULT 0, elapsed_days REAL NOT NULL DEFAULT 0,
  scheduled_days REAL NOT NULL DEFAULT 0, reps INTEGER NOT NULL DEFAULT 0, lapses INTEGER NOT NULL DEFAULT 0,
  learning_steps INTEGER NOT NULL DEFAULT 0, last_review INTEGER,
  created INTEGER NOT NULL DEFAULT 0, modified INTEGER NOT NULL DEFAULT 0);
CREATE TABLE review_log (id TEXT PRIMARY KEY, item_id TEXT NOT NULL DEFAULT '' REFERENCES items(id) ON DELETE CASCADE,
  rating INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT '', due INTEGER, stability REAL, difficulty REAL,
  elapsed_days REAL, last_elapsed_days REAL, scheduled_days REAL, review INTEGER NOT NULL DEFAULT 0, duration INTEGER);
CREATE TABLE topic_locator_index (topic_id TEXT PRIMARY KEY REFERENCES topics(id) ON DELETE CASCADE,
  source_id TEXT NOT NULL DEFAULT '', kind TEXT, time_start REAL, time_end REAL, page INTEGER, anchor TEXT,
  created INTEGER NOT NULL DEFAULT 0);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '', modified INTEGER NOT NULL DEFAULT 0);

INSERT INTO sources(id, type, title, path) VALUES ('s1', 'pdf', 'Atlas', 'pdfs/atlas.pdf');
INSERT INTO topics(id, source_id, content, locator, created)
  VALUES ('root', 's1', 'Atlas root', '{"file":"pdfs/atlas.pdf","kind":"pdf-root","page":3}', 1);
INSERT INTO topics(id, source_id, parent_id, content, locator, created)
  VALUES ('ext', 's1', 'root', 'Glaciers carve valleys', '{"kind":"article-extract","eid":"ext","headingIndex":3}', 2);
INSERT INTO topics(id, source_id, parent_id, content, locator, created)
  VALUES ('bad', 's1', 'root', 'broken locator', 'not json', 3);
INSERT INTO topics(id, source_id, parent_id, content, locator, created)
  VALUES ('arr', 's1', 'root', 'array locator', '[1,2]', 4);
INSERT INTO items(id, source_id, parent_id, fields) VALUES ('c1', 's1', 'ext', '{"front":"Fjord","back":"Norway"}');
INSERT INTO items(id, source_id, parent_id, fields) VALUES ('c2', 's1', 'ext', 'not json');
INSERT INTO review_log(id, item_id, rating, review) VALUES ('r1', 'c1', 3, 1000);
INSERT INTO settings VALUES ('theme', 'light', 5);
INSERT INTO settings VALUES ('review_daily_limit', '40', 5);
`;
}

/** Rows of every table a cascade delete touches, each ordered by its key. */
export const CASCADE_TABLE_DUMPS: Readonly<Record<string, string>> = {
  sources: "SELECT * FROM sources ORDER BY id",
  topics: "SELECT * FROM topics ORDER BY id",
  items: "SELECT * FROM items ORDER BY id",
  bookmarks: "SELECT * FROM bookmarks ORDER BY id",
  object_tags: "SELECT * FROM object_tags ORDER BY tag_id, object_type, object_id",
  media: "SELECT * FROM media ORDER BY id",
  review_log: "SELECT * FROM review_log ORDER BY id",
  topic_locator_index: "SELECT * FROM topic_locator_index ORDER BY topic_id",
  // FTS rowids are renumbered by a restore; the rows are compared by id and text.
  topics_fts: "SELECT id, title, content FROM topics_fts ORDER BY id, title, content",
  items_fts: "SELECT id, text FROM items_fts ORDER BY id, text",
};

/** Each table as the sqlite3 CLI reads it from the file (JSON text), by table name. */
export function dumpTables(
  file: string,
  queries: Readonly<Record<string, string>> = CASCADE_TABLE_DUMPS,
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [table, sql] of Object.entries(queries)) {
    out[table] = execFileSync("sqlite3", ["-json", file, sql], {
      encoding: "utf8",
      maxBuffer: 1 << 30,
    });
  }
  return out;
}

/** "ok" from both SQLite's check of the file and FTS5's check of each full-text index. */
export function checkCollectionFile(file: string): string {
  return sqliteCli(
    file,
    "PRAGMA integrity_check; INSERT INTO topics_fts(topics_fts) VALUES('integrity-check'); INSERT INTO items_fts(items_fts) VALUES('integrity-check');",
  ).trim();
}

const OLD_CARD_TEXT =
  "coalesce(json_extract(new.fields,'$.front'), '') || ' ' || coalesce(json_extract(new.fields,'$.back'), '') || ' ' || coalesce(json_extract(new.fields,'$.text'), '') || ' ' || coalesce(json_extract(new.fields,'$.question'), '')";

/** The full-text triggers of files written before FTS rows were reached by rowid. */
export const SCANNING_FULL_TEXT_TRIGGERS = `
CREATE TRIGGER topics_fts_ai AFTER INSERT ON topics BEGIN
  INSERT INTO topics_fts(id, title, content) VALUES (new.id, new.title, new.content); END;
CREATE TRIGGER topics_fts_ad AFTER DELETE ON topics BEGIN
  DELETE FROM topics_fts WHERE id = old.id; END;
CREATE TRIGGER topics_fts_au AFTER UPDATE OF title, content ON topics BEGIN
  UPDATE topics_fts SET title = new.title, content = new.content WHERE id = new.id; END;
CREATE TRIGGER items_fts_ai AFTER INSERT ON items BEGIN
  INSERT INTO items_fts(id, text) VALUES (new.id, ${OLD_CARD_TEXT}); END;
CREATE TRIGGER items_fts_ad AFTER DELETE ON items BEGIN
  DELETE FROM items_fts WHERE id = old.id; END;
CREATE TRIGGER items_fts_au AFTER UPDATE OF fields ON items BEGIN
  UPDATE items_fts SET text = ${OLD_CARD_TEXT} WHERE id = new.id; END;
`;

/**
 * The topic search as one SQL query, ranking every match with bm25 (equal
 * scores by index row): the reference the host's ranking must equal. $1 the
 * match expression, $2 the limit.
 */
export const TOPIC_SEARCH_SQL =
  "SELECT 'topic' AS kind, t.id, t.title, t.source_id, s.title AS source_title, s.type AS source_type, SUBSTR(t.content, 1, 160) AS snippet FROM (SELECT rowid AS row, bm25(topics_fts) AS score FROM topics_fts WHERE topics_fts MATCH $1 ORDER BY score, rowid LIMIT $2) best JOIN topics_fts f ON f.rowid = best.row JOIN topics t ON t.id = f.id LEFT JOIN sources s ON s.id = t.source_id ORDER BY best.score, best.row";
