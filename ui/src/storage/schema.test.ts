import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { invoke } from "../platform";
import { useHarness } from "../test/harness";
import {
  analyzeCollection,
  checkDatabaseIntegrity,
  closeCollection,
  dbExecute,
  dbSelect,
  openCollection,
  openDatabaseFile,
  optimizeCollection,
} from "./connection";
import { SCHEMA_STATEMENTS } from "./schema";
import { sqliteCli } from "./testSupport";

const harness = useHarness();

type Col = [name: string, type: string, notnull: 0 | 1, dflt: string | null, pk: number];

const times: Col[] = [
  ["created", "INTEGER", 1, "0", 0],
  ["modified", "INTEGER", 1, "0", 0],
];
const str = (name: string, dflt = "''"): Col => [name, "TEXT", 1, dflt, 0];
const int0 = (name: string): Col => [name, "INTEGER", 1, "0", 0];
const opt = (name: string, type = "TEXT"): Col => [name, type, 0, null, 0];
const id: Col = ["id", "TEXT", 0, null, 1];

// The contract of every table: column order, type, NOT NULL, default, primary key.
const TABLES: Record<string, Col[]> = {
  schema_meta: [
    ["key", "TEXT", 0, null, 1],
    ["value", "TEXT", 1, null, 0],
  ],
  sources: [id, str("type"), str("title"), opt("path"), opt("url"), opt("meta"), ...times],
  decks: [
    id,
    str("name"),
    ["weight", "REAL", 1, "1", 0],
    int0("new_per_day"),
    int0("is_default"),
    ...times,
  ],
  topics: [
    id,
    opt("source_id"),
    opt("parent_id"),
    opt("deck_id"),
    str("title"),
    str("content"),
    opt("locator"),
    ["priority", "REAL", 1, "0.5", 0],
    ["a_factor", "REAL", 1, "3.5", 0],
    ["interval", "REAL", 1, "0", 0],
    int0("due"),
    str("state", "'active'"),
    int0("is_root"),
    ["sort_order", "REAL", 1, "0", 0],
    ...times,
  ],
  items: [
    id,
    opt("source_id"),
    opt("parent_id"),
    opt("deck_id"),
    opt("template_id"),
    str("fields", "'{}'"),
    opt("locator"),
    int0("due"),
    str("state", "'new'"),
    str("queue_status", "'normal'"),
    ["stability", "REAL", 1, "0", 0],
    ["difficulty", "REAL", 1, "0", 0],
    ["elapsed_days", "REAL", 1, "0", 0],
    ["scheduled_days", "REAL", 1, "0", 0],
    int0("reps"),
    int0("lapses"),
    int0("learning_steps"),
    opt("last_review", "INTEGER"),
    ...times,
  ],
  review_log: [
    id,
    str("item_id"),
    int0("rating"),
    str("state"),
    opt("due", "INTEGER"),
    opt("stability", "REAL"),
    opt("difficulty", "REAL"),
    opt("elapsed_days", "REAL"),
    opt("last_elapsed_days", "REAL"),
    opt("scheduled_days", "REAL"),
    int0("review"),
    opt("duration", "INTEGER"),
    opt("predicted_recall", "REAL"),
  ],
  media: [id, str("owner_type"), str("owner_id"), str("kind"), str("path"), ...times],
  bookmarks: [id, str("source_id"), str("title"), opt("locator"), ...times],
  study_plans: [id, str("name"), str("config", "'{}'"), int0("is_default"), ...times],
  obsidian_notes: [
    id,
    str("vault_id"),
    str("vault_name"),
    str("relative_path"),
    str("identity_mode", "'fingerprint'"),
    opt("eid"),
    opt("source_id"),
    opt("topic_id"),
    str("content_hash"),
    str("heading_hash"),
    str("tag_hash"),
    str("title_hash"),
    str("tags", "'[]'"),
    str("status", "'active'"),
    int0("last_seen"),
    int0("last_synced"),
    int0("source_changed"),
    ...times,
  ],
  obsidian_cards: [
    id,
    str("note_id"),
    opt("item_id"),
    str("kind", "'qa'"),
    str("local_key"),
    str("content_hash"),
    str("fingerprint"),
    str("front_hash"),
    str("back_hash"),
    int0("ordinal"),
    int0("section_ordinal"),
    opt("heading_slug"),
    opt("heading_title"),
    int0("line_start"),
    int0("line_end"),
    str("status", "'active'"),
    opt("removed_at", "INTEGER"),
    ...times,
  ],
  topic_locator_index: [
    ["topic_id", "TEXT", 0, null, 1],
    str("source_id"),
    opt("kind"),
    opt("time_start", "REAL"),
    opt("time_end", "REAL"),
    opt("page", "INTEGER"),
    opt("order_index", "REAL"),
    opt("anchor"),
    int0("created"),
  ],
  templates: [id, str("name"), str("fields", "'[]'"), str("front"), str("back"), ...times],
  tags: [id, ["name", "TEXT", 1, null, 0], ...times],
  object_tags: [
    ["tag_id", "TEXT", 1, null, 1],
    ["object_type", "TEXT", 1, null, 2],
    ["object_id", "TEXT", 1, null, 3],
  ],
  settings: [["key", "TEXT", 0, null, 1], str("value"), int0("modified")],
  local_settings: [["key", "TEXT", 0, null, 1], str("value"), int0("modified")],
};

// table.column -> referenced table(column) and ON DELETE action.
const FOREIGN_KEYS: Record<string, string> = {
  "topics.source_id": "sources.id CASCADE",
  "topics.parent_id": "topics.id CASCADE",
  "topics.deck_id": "decks.id SET NULL",
  "items.source_id": "sources.id SET NULL",
  "items.deck_id": "decks.id SET NULL",
  "items.template_id": "templates.id SET NULL",
  "review_log.item_id": "items.id CASCADE",
  "bookmarks.source_id": "sources.id CASCADE",
  "obsidian_notes.source_id": "sources.id SET NULL",
  "obsidian_notes.topic_id": "topics.id SET NULL",
  "obsidian_cards.note_id": "obsidian_notes.id CASCADE",
  "obsidian_cards.item_id": "items.id SET NULL",
  "topic_locator_index.topic_id": "topics.id CASCADE",
  "object_tags.tag_id": "tags.id CASCADE",
};

// Every named index with its columns ("DESC" where descending); "UNIQUE" first when unique.
const INDEXES = `
idx_bookmarks_source bookmarks(source_id, created)
idx_study_plans_default study_plans(is_default, created)
idx_obsidian_notes_vault_path UNIQUE obsidian_notes(vault_id, relative_path)
idx_obsidian_notes_eid obsidian_notes(eid)
idx_obsidian_notes_source obsidian_notes(source_id)
idx_obsidian_notes_topic obsidian_notes(topic_id)
idx_obsidian_notes_hash obsidian_notes(content_hash)
idx_obsidian_cards_note_local UNIQUE obsidian_cards(note_id, local_key)
idx_obsidian_cards_note obsidian_cards(note_id, status)
idx_obsidian_cards_item obsidian_cards(item_id)
idx_obsidian_cards_fingerprint obsidian_cards(fingerprint)
idx_obsidian_cards_hash obsidian_cards(content_hash)
idx_topic_locator_source_time topic_locator_index(source_id, time_start, created, topic_id, time_end)
idx_topic_locator_source_page topic_locator_index(source_id, page, created, topic_id)
idx_topic_locator_source_kind_created topic_locator_index(source_id, kind, created, topic_id)
idx_topic_locator_source_anchor topic_locator_index(source_id, anchor, created, topic_id)
idx_items_due items(due)
idx_items_parent items(parent_id)
idx_items_source items(source_id)
idx_items_state items(state)
idx_items_qstatus items(queue_status)
idx_items_lapses items(lapses)
idx_topics_due topics(due)
idx_topics_parent topics(parent_id)
idx_topics_source topics(source_id)
idx_topics_state topics(state)
idx_topics_state_due topics(state, due, priority)
idx_topics_state_priority topics(state, priority, due)
idx_topics_keyset topics(state, priority DESC, due, id)
idx_items_qstatus_due items(queue_status, due)
idx_items_keyset items(queue_status, due, id)
idx_topics_state_due_id topics(state, due, id)
idx_items_qstatus_created items(queue_status, created, id)
idx_topics_created topics(created)
idx_items_created items(created)
idx_items_qstatus_state_due items(queue_status, state, due)
idx_items_qstatus_state_due_stability items(queue_status, state, due, stability, id)
idx_items_source_qstatus_state_due_stability items(source_id, queue_status, state, due, stability, id)
idx_items_source_qstatus items(source_id, queue_status, due)
idx_items_parent_created items(parent_id, created)
idx_items_source_created items(source_id, created)
idx_topics_source_state_due topics(source_id, state, due)
idx_topics_source_state_priority_due topics(source_id, state, priority DESC, due, id)
idx_topics_state_due_priority topics(state, due, priority DESC, id)
idx_topics_source_state_due_priority topics(source_id, state, due, priority DESC, id)
idx_topics_source_created topics(source_id, created)
idx_objtags_tag object_tags(tag_id)
idx_objtags_object object_tags(object_id, object_type)
idx_reviewlog_item review_log(item_id)
idx_reviewlog_rev review_log(review)
idx_media_owner media(owner_type, owner_id)
idx_tags_name tags(name)
idx_topics_fts_content_id topics_fts_content(c0)
idx_items_fts_content_id items_fts_content(c0)
idx_items_deck_keyset items(deck_id, queue_status, due, id)
idx_items_deck_state items(deck_id, queue_status, state, due)
idx_topics_deck_keyset topics(deck_id, state, priority DESC, due, id)
idx_topics_parent_sort topics(parent_id, sort_order, created)
idx_topics_marker_lookup topics(id, source_id, parent_id, deck_id, title, locator, priority, a_factor, interval, due, state, sort_order, created, modified)
idx_topics_isroot topics(is_root, source_id)
idx_topics_isroot_source_created topics(is_root, source_id, created)
idx_reviewlog_item_review review_log(item_id, review, rating, elapsed_days, state, duration)
idx_reviewlog_rev_figures review_log(review, rating, item_id, predicted_recall)
idx_reviewlog_rating_review review_log(rating, review)
idx_items_stat_groups items(id, source_id, parent_id, deck_id)
idx_topic_locator_source_order topic_locator_index(source_id, order_index, created, topic_id)
`
  .trim()
  .split("\n");

const TRIGGERS = [
  "items_fts_ad",
  "items_fts_ai",
  "items_fts_au",
  "topics_fts_ad",
  "topics_fts_ai",
  "topics_fts_au",
];

async function describeIndexes(): Promise<string[]> {
  const named = await dbSelect<{ name: string; tbl_name: string }>(
    "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid",
  );
  const out: string[] = [];
  for (const { name, tbl_name } of named) {
    const cols = await dbSelect<{ name: string; desc: number; key: number }>(
      `SELECT name, "desc", key FROM pragma_index_xinfo($1) WHERE key = 1 ORDER BY seqno`,
      [name],
    );
    const [flags] = await dbSelect<{ unique: number }>(
      `SELECT "unique" FROM pragma_index_list($1) WHERE name = $2`,
      [tbl_name, name],
    );
    const list = cols.map((c) => (c.desc ? `${c.name} DESC` : c.name)).join(", ");
    out.push(`${name}${flags?.unique ? " UNIQUE" : ""} ${tbl_name}(${list})`);
  }
  return out;
}

async function schemaSnapshot(): Promise<unknown> {
  return {
    master: await dbSelect("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"),
    meta: await dbSelect("SELECT key, value FROM schema_meta ORDER BY key"),
    decks: await dbSelect("SELECT * FROM decks"),
  };
}

describe("a new collection", () => {
  it("runs in write-ahead-log mode with foreign keys enforced", async () => {
    expect(await dbSelect("PRAGMA journal_mode")).toEqual([{ journal_mode: "wal" }]);
    expect(await dbSelect("PRAGMA foreign_keys")).toEqual([{ foreign_keys: 1 }]);
  });

  it("has every table with its columns, types, defaults and keys", async () => {
    for (const [table, expected] of Object.entries(TABLES)) {
      const cols = await dbSelect<{
        name: string;
        type: string;
        notnull: number;
        dflt_value: string | null;
        pk: number;
      }>(`SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_xinfo($1)`, [table]);
      expect(
        cols.map((c) => [c.name, c.type, c.notnull, c.dflt_value, c.pk]),
        table,
      ).toEqual(expected);
    }
  });

  it("has exactly the foreign keys of the contract", async () => {
    const found: Record<string, string> = {};
    for (const table of Object.keys(TABLES)) {
      const fks = await dbSelect<{ table: string; from: string; to: string; on_delete: string }>(
        `SELECT "table", "from", "to", on_delete FROM pragma_foreign_key_list($1)`,
        [table],
      );
      for (const fk of fks) found[`${table}.${fk.from}`] = `${fk.table}.${fk.to} ${fk.on_delete}`;
    }
    expect(found).toEqual(FOREIGN_KEYS);
  });

  it("has every index and the six full-text triggers", async () => {
    expect(await describeIndexes()).toEqual(INDEXES);
    const triggers = await dbSelect<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
    );
    expect(triggers.map((t) => t.name)).toEqual(TRIGGERS);
    const fts = await dbSelect<{ name: string; sql: string }>(
      "SELECT name, sql FROM sqlite_master WHERE name IN ('topics_fts', 'items_fts') ORDER BY name",
    );
    expect(fts.map((t) => t.name)).toEqual(["items_fts", "topics_fts"]);
    for (const t of fts) expect(t.sql).toMatch(/fts5\(id UNINDEXED, .*tokenize='unicode61'\)/);
  });

  it("is stamped version 24 with every backfill flag and the default deck", async () => {
    expect(await dbSelect("SELECT key, value FROM schema_meta ORDER BY key")).toEqual([
      { key: "is_root_backfilled", value: "1" },
      { key: "items_fts_backfilled", value: "1" },
      { key: "schema_step_mark", value: expect.stringMatching(/^24-[0-9a-f]{8}:\d+$/) },
      { key: "schema_version", value: "24" },
      { key: "topic_locator_index_backfilled", value: "1" },
      { key: "topic_locator_order_backfilled", value: "1" },
      { key: "topics_fts_backfilled", value: "1" },
    ]);
    expect(await dbSelect("SELECT id, name, weight, new_per_day, is_default FROM decks")).toEqual([
      { id: "deck-default", name: "Uncategorized", weight: 1, new_per_day: 0, is_default: 1 },
    ]);
  });

  it("changes nothing when the schema runs again, directly or through a new open", async () => {
    const before = await schemaSnapshot();
    for (const sql of SCHEMA_STATEMENTS) await dbExecute(sql);
    expect(await schemaSnapshot()).toEqual(before);
    await closeCollection();
    await openCollection();
    expect(await schemaSnapshot()).toEqual(before);
  });
});

describe("constraints of the schema", () => {
  it("cascades and nulls references as declared", async () => {
    await dbExecute("INSERT INTO sources(id, title) VALUES ('s1', 'Book')");
    await dbExecute("INSERT INTO decks(id, name) VALUES ('d1', 'Deck')");
    await dbExecute(
      `INSERT INTO topics(id, source_id, deck_id, locator) VALUES ('t1', 's1', 'd1', '{"kind":"pdf-root","page":1}')`,
    );
    await dbExecute("INSERT INTO topics(id, source_id, parent_id) VALUES ('t2', 's1', 't1')");
    await dbExecute(
      "INSERT INTO topic_locator_index(topic_id, source_id, kind) VALUES ('t1', 's1', 'pdf-root')",
    );
    await dbExecute("INSERT INTO items(id, source_id, deck_id) VALUES ('i1', 's1', 'd1')");
    await dbExecute("INSERT INTO review_log(id, item_id) VALUES ('r1', 'i1')");
    await dbExecute("INSERT INTO bookmarks(id, source_id) VALUES ('b1', 's1')");

    await expect(
      dbExecute("INSERT INTO topics(id, source_id) VALUES ('t3', 'no-such-source')"),
    ).rejects.toMatch(/FOREIGN KEY/);

    await dbExecute("DELETE FROM decks WHERE id = 'd1'");
    expect(await dbSelect("SELECT deck_id FROM items WHERE id = 'i1'")).toEqual([
      { deck_id: null },
    ]);
    await dbExecute("DELETE FROM sources WHERE id = 's1'");
    expect(await dbSelect("SELECT id FROM topics WHERE id IN ('t1','t2')")).toEqual([]);
    expect(await dbSelect("SELECT * FROM topic_locator_index")).toEqual([]);
    expect(await dbSelect("SELECT * FROM bookmarks")).toEqual([]);
    expect(await dbSelect("SELECT source_id FROM items WHERE id = 'i1'")).toEqual([
      { source_id: null },
    ]);
    await dbExecute("DELETE FROM items WHERE id = 'i1'");
    expect(await dbSelect("SELECT * FROM review_log")).toEqual([]);
  });

  it("keeps tag names unique by exact case", async () => {
    await dbExecute("INSERT INTO tags(id, name) VALUES ('g1', 'Math')");
    await dbExecute("INSERT INTO tags(id, name) VALUES ('g2', 'math')");
    await expect(dbExecute("INSERT INTO tags(id, name) VALUES ('g3', 'Math')")).rejects.toMatch(
      /UNIQUE/,
    );
  });

  it("keeps the full-text tables in step with topics and cards", async () => {
    const topicHits = (q: string) =>
      dbSelect("SELECT id FROM topics_fts WHERE topics_fts MATCH $1", [q]);
    const cardHits = (q: string) =>
      dbSelect("SELECT id FROM items_fts WHERE items_fts MATCH $1", [q]);
    await dbExecute("INSERT INTO topics(id, title) VALUES ('ft1', 'Photosynthesis')");
    expect(await topicHits("photo*")).toEqual([{ id: "ft1" }]);
    await dbExecute("UPDATE topics SET title = 'Respiration' WHERE id = 'ft1'");
    expect(await topicHits("photo*")).toEqual([]);
    expect(await topicHits("respiration")).toEqual([{ id: "ft1" }]);
    await dbExecute("DELETE FROM topics WHERE id = 'ft1'");
    expect(await topicHits("respiration")).toEqual([]);

    await dbExecute(
      `INSERT INTO items(id, fields) VALUES ('fc1', '{"front":"Paris","back":"France"}')`,
    );
    await dbExecute(`INSERT INTO items(id, fields) VALUES ('fc2', '{"extra":"France"}')`);
    expect(await cardHits("france")).toEqual([{ id: "fc1" }]);
    await dbExecute(`UPDATE items SET fields = '{"text":"Lyon"}' WHERE id = 'fc1'`);
    expect(await cardHits("france")).toEqual([]);
    expect(await cardHits("lyon")).toEqual([{ id: "fc1" }]);
    await expect(
      dbExecute("INSERT INTO items(id, fields) VALUES ('fc3', 'not json')"),
    ).rejects.toMatch(/malformed JSON/i);
  });
});

describe("other database files", () => {
  it("open without the schema step and close after an integrity check", async () => {
    sqliteCli(
      join(harness.appDataDir, "collection-dev.db"),
      "CREATE TABLE notes(id TEXT PRIMARY KEY, body TEXT); CREATE INDEX notes_body ON notes(body); INSERT INTO notes VALUES ('n1', 'kept');",
    );
    const file = await openDatabaseFile("sqlite:collection-dev.db");
    expect(await file.select("SELECT body FROM notes")).toEqual([{ body: "kept" }]);
    expect(await file.select("SELECT name FROM sqlite_master WHERE name = 'topics'")).toEqual([]);
    await file.close();

    expect(await checkDatabaseIntegrity("collection-dev.db")).toBe(true);
    await expect(
      invoke("sql_select", { db: "sqlite:collection-dev.db", query: "SELECT 1", values: [] }),
    ).rejects.toMatch(/not loaded/);
    // The collection's own connection is untouched by all this.
    await analyzeCollection();
    await optimizeCollection();
    expect(await dbSelect("SELECT value FROM schema_meta WHERE key = 'schema_version'")).toEqual([
      { value: "24" },
    ]);
  });
});
