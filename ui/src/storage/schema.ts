// The collection's schema at version 24: connection settings, tables, the two
// full-text tables with their triggers, and the indexes. Every statement is
// idempotent and runs at every open, in this order. Indexes on columns that
// older files gain only through a migration step are created by that step
// (migrations.ts), so an older file still gets through this list.

export const SCHEMA_VERSION = 24;

/** The text a card contributes to `items_fts`, for a fields JSON expression. */
export function cardSearchTextSql(fields: string): string {
  return [
    `coalesce(json_extract(${fields},'$.front'), '')`,
    `coalesce(json_extract(${fields},'$.back'), '')`,
    `coalesce(json_extract(${fields},'$.text'), '')`,
    `coalesce(json_extract(${fields},'$.question'), '')`,
  ].join(" || ' ' || ");
}

const PRAGMAS = [
  "PRAGMA journal_mode = WAL;",
  "PRAGMA foreign_keys = ON;",
  "PRAGMA synchronous = NORMAL;",
  "PRAGMA temp_store = MEMORY;",
  "PRAGMA cache_size = -65536;",
  "PRAGMA mmap_size = 268435456;",
];

const CORE_TABLES = [
  `CREATE TABLE IF NOT EXISTS schema_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS sources (
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL DEFAULT '',
    path TEXT,
    url TEXT,
    meta TEXT,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE TABLE IF NOT EXISTS decks (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    weight REAL NOT NULL DEFAULT 1,
    new_per_day INTEGER NOT NULL DEFAULT 0,
    is_default INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE TABLE IF NOT EXISTS topics (
    id TEXT PRIMARY KEY,
    source_id TEXT REFERENCES sources(id) ON DELETE CASCADE,
    parent_id TEXT REFERENCES topics(id) ON DELETE CASCADE,
    deck_id TEXT REFERENCES decks(id) ON DELETE SET NULL,
    title TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    locator TEXT,
    priority REAL NOT NULL DEFAULT 0.5,
    a_factor REAL NOT NULL DEFAULT 3.5,
    interval REAL NOT NULL DEFAULT 0,
    due INTEGER NOT NULL DEFAULT 0,
    state TEXT NOT NULL DEFAULT 'active',
    is_root INTEGER NOT NULL DEFAULT 0,
    sort_order REAL NOT NULL DEFAULT 0,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  // parent_id has no foreign key: a card hangs under a topic or another card.
  `CREATE TABLE IF NOT EXISTS items (
    id TEXT PRIMARY KEY,
    source_id TEXT REFERENCES sources(id) ON DELETE SET NULL,
    parent_id TEXT,
    deck_id TEXT REFERENCES decks(id) ON DELETE SET NULL,
    template_id TEXT REFERENCES templates(id) ON DELETE SET NULL,
    fields TEXT NOT NULL DEFAULT '{}',
    locator TEXT,
    due INTEGER NOT NULL DEFAULT 0,
    state TEXT NOT NULL DEFAULT 'new',
    queue_status TEXT NOT NULL DEFAULT 'normal',
    stability REAL NOT NULL DEFAULT 0,
    difficulty REAL NOT NULL DEFAULT 0,
    elapsed_days REAL NOT NULL DEFAULT 0,
    scheduled_days REAL NOT NULL DEFAULT 0,
    reps INTEGER NOT NULL DEFAULT 0,
    lapses INTEGER NOT NULL DEFAULT 0,
    learning_steps INTEGER NOT NULL DEFAULT 0,
    last_review INTEGER,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE TABLE IF NOT EXISTS review_log (
    id TEXT PRIMARY KEY,
    item_id TEXT NOT NULL DEFAULT '' REFERENCES items(id) ON DELETE CASCADE,
    rating INTEGER NOT NULL DEFAULT 0,
    state TEXT NOT NULL DEFAULT '',
    due INTEGER,
    stability REAL,
    difficulty REAL,
    elapsed_days REAL,
    last_elapsed_days REAL,
    scheduled_days REAL,
    review INTEGER NOT NULL DEFAULT 0,
    duration INTEGER,
    predicted_recall REAL
  )`,
  `CREATE TABLE IF NOT EXISTS media (
    id TEXT PRIMARY KEY,
    owner_type TEXT NOT NULL DEFAULT '',
    owner_id TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL DEFAULT '',
    path TEXT NOT NULL DEFAULT '',
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE TABLE IF NOT EXISTS bookmarks (
    id TEXT PRIMARY KEY,
    source_id TEXT NOT NULL DEFAULT '' REFERENCES sources(id) ON DELETE CASCADE,
    title TEXT NOT NULL DEFAULT '',
    locator TEXT,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  "CREATE INDEX IF NOT EXISTS idx_bookmarks_source ON bookmarks(source_id, created)",
  `CREATE TABLE IF NOT EXISTS study_plans (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    config TEXT NOT NULL DEFAULT '{}',
    is_default INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  "CREATE INDEX IF NOT EXISTS idx_study_plans_default ON study_plans(is_default, created)",
];

const OBSIDIAN_TABLES = [
  `CREATE TABLE IF NOT EXISTS obsidian_notes (
    id TEXT PRIMARY KEY,
    vault_id TEXT NOT NULL DEFAULT '',
    vault_name TEXT NOT NULL DEFAULT '',
    relative_path TEXT NOT NULL DEFAULT '',
    identity_mode TEXT NOT NULL DEFAULT 'fingerprint',
    eid TEXT,
    source_id TEXT REFERENCES sources(id) ON DELETE SET NULL,
    topic_id TEXT REFERENCES topics(id) ON DELETE SET NULL,
    content_hash TEXT NOT NULL DEFAULT '',
    heading_hash TEXT NOT NULL DEFAULT '',
    tag_hash TEXT NOT NULL DEFAULT '',
    title_hash TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '[]',
    status TEXT NOT NULL DEFAULT 'active',
    last_seen INTEGER NOT NULL DEFAULT 0,
    last_synced INTEGER NOT NULL DEFAULT 0,
    source_changed INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE TABLE IF NOT EXISTS obsidian_cards (
    id TEXT PRIMARY KEY,
    note_id TEXT NOT NULL DEFAULT '' REFERENCES obsidian_notes(id) ON DELETE CASCADE,
    item_id TEXT REFERENCES items(id) ON DELETE SET NULL,
    kind TEXT NOT NULL DEFAULT 'qa',
    local_key TEXT NOT NULL DEFAULT '',
    content_hash TEXT NOT NULL DEFAULT '',
    fingerprint TEXT NOT NULL DEFAULT '',
    front_hash TEXT NOT NULL DEFAULT '',
    back_hash TEXT NOT NULL DEFAULT '',
    ordinal INTEGER NOT NULL DEFAULT 0,
    section_ordinal INTEGER NOT NULL DEFAULT 0,
    heading_slug TEXT,
    heading_title TEXT,
    line_start INTEGER NOT NULL DEFAULT 0,
    line_end INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'active',
    removed_at INTEGER,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  "CREATE UNIQUE INDEX IF NOT EXISTS idx_obsidian_notes_vault_path ON obsidian_notes(vault_id, relative_path)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_notes_eid ON obsidian_notes(eid)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_notes_source ON obsidian_notes(source_id)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_notes_topic ON obsidian_notes(topic_id)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_notes_hash ON obsidian_notes(content_hash)",
  "CREATE UNIQUE INDEX IF NOT EXISTS idx_obsidian_cards_note_local ON obsidian_cards(note_id, local_key)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_cards_note ON obsidian_cards(note_id, status)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_cards_item ON obsidian_cards(item_id)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_cards_fingerprint ON obsidian_cards(fingerprint)",
  "CREATE INDEX IF NOT EXISTS idx_obsidian_cards_hash ON obsidian_cards(content_hash)",
];

const LOCATOR_INDEX_TABLE = [
  `CREATE TABLE IF NOT EXISTS topic_locator_index (
    topic_id TEXT PRIMARY KEY REFERENCES topics(id) ON DELETE CASCADE,
    source_id TEXT NOT NULL DEFAULT '',
    kind TEXT,
    time_start REAL,
    time_end REAL,
    page INTEGER,
    order_index REAL,
    anchor TEXT,
    created INTEGER NOT NULL DEFAULT 0
  )`,
  "CREATE INDEX IF NOT EXISTS idx_topic_locator_source_time ON topic_locator_index(source_id, time_start, created, topic_id, time_end)",
  "CREATE INDEX IF NOT EXISTS idx_topic_locator_source_page ON topic_locator_index(source_id, page, created, topic_id)",
  "CREATE INDEX IF NOT EXISTS idx_topic_locator_source_kind_created ON topic_locator_index(source_id, kind, created, topic_id)",
  "CREATE INDEX IF NOT EXISTS idx_topic_locator_source_anchor ON topic_locator_index(source_id, anchor, created, topic_id)",
];

const TEMPLATE_AND_TAG_TABLES = [
  `CREATE TABLE IF NOT EXISTS templates (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    fields TEXT NOT NULL DEFAULT '[]',
    front TEXT NOT NULL DEFAULT '',
    back TEXT NOT NULL DEFAULT '',
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  // No default on name: an empty default under UNIQUE would collide when
  // collections are merged.
  `CREATE TABLE IF NOT EXISTS tags (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created INTEGER NOT NULL DEFAULT 0,
    modified INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE TABLE IF NOT EXISTS object_tags (
    tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    object_type TEXT NOT NULL,
    object_id TEXT NOT NULL,
    PRIMARY KEY (tag_id, object_type, object_id)
  )`,
];

const INDEXES: Array<[string, string]> = [
  ["idx_items_due", "items(due)"],
  ["idx_items_parent", "items(parent_id)"],
  ["idx_items_source", "items(source_id)"],
  ["idx_items_state", "items(state)"],
  ["idx_items_qstatus", "items(queue_status)"],
  ["idx_items_lapses", "items(lapses)"],
  ["idx_topics_due", "topics(due)"],
  ["idx_topics_parent", "topics(parent_id)"],
  ["idx_topics_source", "topics(source_id)"],
  ["idx_topics_state", "topics(state)"],
  ["idx_topics_state_due", "topics(state, due, priority)"],
  ["idx_topics_state_priority", "topics(state, priority, due)"],
  ["idx_topics_keyset", "topics(state, priority DESC, due ASC, id ASC)"],
  ["idx_items_qstatus_due", "items(queue_status, due)"],
  ["idx_items_keyset", "items(queue_status, due, id)"],
  ["idx_topics_state_due_id", "topics(state, due, id)"],
  ["idx_items_qstatus_created", "items(queue_status, created, id)"],
  ["idx_topics_created", "topics(created)"],
  ["idx_items_created", "items(created)"],
  ["idx_items_qstatus_state_due", "items(queue_status, state, due)"],
  ["idx_items_qstatus_state_due_stability", "items(queue_status, state, due, stability, id)"],
  [
    "idx_items_source_qstatus_state_due_stability",
    "items(source_id, queue_status, state, due, stability, id)",
  ],
  ["idx_items_source_qstatus", "items(source_id, queue_status, due)"],
  ["idx_items_parent_created", "items(parent_id, created)"],
  ["idx_items_source_created", "items(source_id, created)"],
  ["idx_topics_source_state_due", "topics(source_id, state, due)"],
  [
    "idx_topics_source_state_priority_due",
    "topics(source_id, state, priority DESC, due ASC, id ASC)",
  ],
  ["idx_topics_state_due_priority", "topics(state, due ASC, priority DESC, id ASC)"],
  [
    "idx_topics_source_state_due_priority",
    "topics(source_id, state, due ASC, priority DESC, id ASC)",
  ],
  ["idx_topics_source_created", "topics(source_id, created)"],
  ["idx_objtags_tag", "object_tags(tag_id)"],
  ["idx_objtags_object", "object_tags(object_id, object_type)"],
  ["idx_reviewlog_item", "review_log(item_id)"],
  ["idx_reviewlog_rev", "review_log(review)"],
  ["idx_media_owner", "media(owner_type, owner_id)"],
  ["idx_tags_name", "tags(name)"],
];

const SETTINGS_TABLES = ["settings", "local_settings"].map(
  (table) => `CREATE TABLE IF NOT EXISTS ${table} (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL DEFAULT '',
    modified INTEGER NOT NULL DEFAULT 0
  )`,
);

// Full-text rows are reached by rowid. `id` is UNINDEXED, so a match on it
// would scan the whole FTS table for every deleted or edited row (about 50 s
// per 1,000 topic deletes at 100,000 topics); instead an index on the FTS
// table's own store of `id` (column c0 of "<table>_content") finds the rowid.
// FTS rowids are their own numbering, never tied to the rowid of `topics` or
// `items`, which VACUUM may renumber.
const ftsRowids = (table: string, id: string) =>
  `rowid IN (SELECT id FROM ${table}_content WHERE c0 = ${id})`;

/** The six full-text triggers by name, each as it is created. */
export const FULL_TEXT_TRIGGERS: Readonly<Record<string, string>> = {
  topics_fts_ai: `CREATE TRIGGER IF NOT EXISTS topics_fts_ai AFTER INSERT ON topics BEGIN
    INSERT INTO topics_fts(id, title, content) VALUES (new.id, new.title, new.content);
  END`,
  topics_fts_ad: `CREATE TRIGGER IF NOT EXISTS topics_fts_ad AFTER DELETE ON topics BEGIN
    DELETE FROM topics_fts WHERE ${ftsRowids("topics_fts", "old.id")};
  END`,
  topics_fts_au: `CREATE TRIGGER IF NOT EXISTS topics_fts_au AFTER UPDATE OF title, content ON topics BEGIN
    UPDATE topics_fts SET title = new.title, content = new.content WHERE ${ftsRowids("topics_fts", "new.id")};
  END`,
  items_fts_ai: `CREATE TRIGGER IF NOT EXISTS items_fts_ai AFTER INSERT ON items BEGIN
    INSERT INTO items_fts(id, text) VALUES (new.id, ${cardSearchTextSql("new.fields")});
  END`,
  items_fts_ad: `CREATE TRIGGER IF NOT EXISTS items_fts_ad AFTER DELETE ON items BEGIN
    DELETE FROM items_fts WHERE ${ftsRowids("items_fts", "old.id")};
  END`,
  items_fts_au: `CREATE TRIGGER IF NOT EXISTS items_fts_au AFTER UPDATE OF fields ON items BEGIN
    UPDATE items_fts SET text = ${cardSearchTextSql("new.fields")} WHERE ${ftsRowids("items_fts", "new.id")};
  END`,
};

const T = FULL_TEXT_TRIGGERS;

const FULL_TEXT = [
  "CREATE VIRTUAL TABLE IF NOT EXISTS topics_fts USING fts5(id UNINDEXED, title, content, tokenize='unicode61')",
  "CREATE INDEX IF NOT EXISTS idx_topics_fts_content_id ON topics_fts_content(c0)",
  T.topics_fts_ai,
  T.topics_fts_ad,
  T.topics_fts_au,
  "CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(id UNINDEXED, text, tokenize='unicode61')",
  "CREATE INDEX IF NOT EXISTS idx_items_fts_content_id ON items_fts_content(c0)",
  T.items_fts_ai,
  T.items_fts_ad,
  T.items_fts_au,
] as string[];

export const SCHEMA_STATEMENTS: readonly string[] = [
  ...PRAGMAS,
  ...CORE_TABLES,
  ...OBSIDIAN_TABLES,
  ...LOCATOR_INDEX_TABLE,
  ...TEMPLATE_AND_TAG_TABLES,
  ...INDEXES.map(([name, on]) => `CREATE INDEX IF NOT EXISTS ${name} ON ${on}`),
  ...SETTINGS_TABLES,
  ...FULL_TEXT,
];
