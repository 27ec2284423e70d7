// The schema step of every open: the schema statements, then the migration
// steps that bring an older file up to the current version. Every step is
// safe to repeat; one-time backfills are guarded by flags in schema_meta.

import { failureText } from "../platform";
import { LOCAL_SETTING_KEYS } from "./localSettingKeys";
import {
  LOCATOR_INDEX_BACKFILL_STATEMENTS,
  LOCATOR_ORDER_BACKFILL_SQL,
} from "./locatorIndexBackfill";
import { cardSearchTextSql, FULL_TEXT_TRIGGERS, SCHEMA_STATEMENTS, SCHEMA_VERSION } from "./schema";

/** The connection the open sequence works on (before the handle is shared). */
export interface SqlRunner {
  execute(sql: string, params?: unknown[]): Promise<unknown>;
  select<T = Record<string, unknown>>(sql: string, params?: unknown[]): Promise<T[]>;
}

export const DEFAULT_DECK_ID = "deck-default";

type Flag =
  | "is_root_backfilled"
  | "topics_fts_backfilled"
  | "items_fts_backfilled"
  | "topic_locator_index_backfilled"
  | "topic_locator_order_backfilled";

async function addColumn(db: SqlRunner, sql: string): Promise<void> {
  try {
    await db.execute(sql);
  } catch (error) {
    if (!/duplicate column name/i.test(failureText(error))) throw error;
  }
}

async function hasFlag(db: SqlRunner, flag: Flag): Promise<boolean> {
  const rows = await db.select("SELECT 1 AS present FROM schema_meta WHERE key = $1", [flag]);
  return rows.length > 0;
}

async function setFlag(db: SqlRunner, flag: Flag): Promise<void> {
  await db.execute(
    `INSERT INTO schema_meta(key, value) VALUES('${flag}', '1') ON CONFLICT(key) DO UPDATE SET value = excluded.value`,
  );
}

async function once(db: SqlRunner, flag: Flag, run: () => Promise<void>): Promise<void> {
  if (await hasFlag(db, flag)) return;
  await run();
  await setFlag(db, flag);
}

function placeholders(count: number): string {
  return Array.from({ length: count }, (_, i) => `$${i + 1}`).join(",");
}

/** Copies device keys from `settings` (an existing device value wins), then drops them there. */
export async function moveDeviceKeys(db: SqlRunner): Promise<void> {
  const keys = [...LOCAL_SETTING_KEYS];
  const list = placeholders(keys.length);
  await db.execute(
    `INSERT OR IGNORE INTO local_settings(key, value, modified) SELECT key, value, modified FROM settings WHERE key IN (${list})`,
    keys,
  );
  await db.execute(`DELETE FROM settings WHERE key IN (${list})`, keys);
}

/**
 * Files written by earlier versions keep the full-text triggers they were made
 * with ("IF NOT EXISTS" never replaces them), among them the ones that found
 * FTS rows by scanning. A trigger whose stored text differs from the current
 * one is replaced; the FTS rows stay as they are. Should the program stop
 * between the drop and the create, the next open's schema step creates it.
 */
export async function replaceOutdatedFullTextTriggers(db: SqlRunner): Promise<void> {
  const names = Object.keys(FULL_TEXT_TRIGGERS);
  const stored = await db.select<{ name: string; sql: string | null }>(
    `SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name IN (${placeholders(names.length)})`,
    names,
  );
  for (const { name, sql } of stored) {
    const create = FULL_TEXT_TRIGGERS[name] as string;
    // SQLite stores the statement without its "IF NOT EXISTS".
    if (sql === create.replace("CREATE TRIGGER IF NOT EXISTS ", "CREATE TRIGGER ")) continue;
    await db.execute(`DROP TRIGGER IF EXISTS ${name}`);
    await db.execute(create);
  }
}

/**
 * What every open holds true of the rows, also when the schema step is
 * skipped: a default deck exists, and device keys live in local_settings.
 */
export async function keepOpenInvariants(db: SqlRunner): Promise<void> {
  const now = Date.now();
  await db.execute(
    "INSERT INTO decks(id, name, weight, new_per_day, is_default, created, modified) SELECT $1, 'Uncategorized', 1, 0, 1, $2, $3 WHERE NOT EXISTS (SELECT 1 FROM decks WHERE is_default = 1)",
    [DEFAULT_DECK_ID, now, now],
  );
  await moveDeviceKeys(db);
}

export async function runMigrations(db: SqlRunner): Promise<void> {
  await addColumn(db, "ALTER TABLE topics ADD COLUMN title TEXT NOT NULL DEFAULT ''");
  await addColumn(db, "ALTER TABLE topics ADD COLUMN a_factor REAL NOT NULL DEFAULT 3.5");
  await addColumn(db, "ALTER TABLE topics ADD COLUMN is_root INTEGER NOT NULL DEFAULT 0");
  await addColumn(db, "ALTER TABLE review_log ADD COLUMN predicted_recall REAL");
  await addColumn(
    db,
    "ALTER TABLE items ADD COLUMN deck_id TEXT REFERENCES decks(id) ON DELETE SET NULL",
  );
  await addColumn(
    db,
    "ALTER TABLE topics ADD COLUMN deck_id TEXT REFERENCES decks(id) ON DELETE SET NULL",
  );
  await keepOpenInvariants(db);
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_items_deck_keyset ON items(deck_id, queue_status, due, id)",
  );
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_items_deck_state ON items(deck_id, queue_status, state, due)",
  );
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_topics_deck_keyset ON topics(deck_id, state, priority DESC, due ASC, id ASC)",
  );
  await addColumn(db, "ALTER TABLE topics ADD COLUMN sort_order REAL NOT NULL DEFAULT 0");
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_topics_parent_sort ON topics(parent_id, sort_order, created)",
  );
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_topics_marker_lookup ON topics(id, source_id, parent_id, deck_id, title, locator, priority, a_factor, interval, due, state, sort_order, created, modified)",
  );
  await once(db, "is_root_backfilled", async () => {
    await db.execute(`UPDATE topics SET is_root = 1 WHERE locator LIKE '%-root"%'`);
  });
  await db.execute("CREATE INDEX IF NOT EXISTS idx_topics_isroot ON topics(is_root, source_id)");
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_topics_isroot_source_created ON topics(is_root, source_id, created)",
  );
  // The optimizer reads the whole review log per card in time order; this
  // index holds every column it reads in that order, so a million reviews
  // come without a sort of the log.
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_reviewlog_item_review ON review_log(item_id, review, rating, elapsed_days, state, duration)",
  );
  // The per-card statistics read the (item, review, rating) index above; an
  // earlier per-card figures index only repeated it, so older files lose it.
  await db.execute("DROP INDEX IF EXISTS idx_reviewlog_item_figures");
  // The windowed statistics read the log from this alone, never its rows. It
  // names `predicted_recall`, which older files gain above, so it comes after.
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_reviewlog_rev_figures ON review_log(review, rating, item_id, predicted_recall)",
  );
  // A window's grade counts are counts of ranges of this index.
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_reviewlog_rating_review ON review_log(rating, review)",
  );
  // Calibration looks up each reviewed card's source, parent and deck here
  // alone, not in the card's row.
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_items_stat_groups ON items(id, source_id, parent_id, deck_id)",
  );
  await once(db, "topics_fts_backfilled", async () => {
    await db.execute(
      "INSERT INTO topics_fts(id, title, content) SELECT id, title, content FROM topics",
    );
  });
  // Older files were written without the trigger, so a card there may hold
  // fields that are not JSON; it is indexed with empty text instead of making
  // every open of the file fail.
  await once(db, "items_fts_backfilled", async () => {
    await db.execute(
      `INSERT INTO items_fts(id, text) SELECT id, CASE WHEN json_valid(fields) THEN ${cardSearchTextSql("fields")} ELSE '' END FROM items`,
    );
  });
  await replaceOutdatedFullTextTriggers(db);
  await addColumn(db, "ALTER TABLE topic_locator_index ADD COLUMN order_index REAL");
  await db.execute(
    "CREATE INDEX IF NOT EXISTS idx_topic_locator_source_order ON topic_locator_index(source_id, order_index, created, topic_id)",
  );
  let indexBackfilled = await hasFlag(db, "topic_locator_index_backfilled");
  if (!indexBackfilled) {
    try {
      for (const sql of LOCATOR_INDEX_BACKFILL_STATEMENTS) await db.execute(sql);
      await setFlag(db, "topic_locator_index_backfilled");
      await setFlag(db, "topic_locator_order_backfilled");
      indexBackfilled = true;
    } catch (error) {
      console.warn(
        "[migration] topic locator index backfill failed; using legacy marker paths:",
        error,
      );
    }
  }
  if (indexBackfilled && !(await hasFlag(db, "topic_locator_order_backfilled"))) {
    try {
      await db.execute(LOCATOR_ORDER_BACKFILL_SQL);
      await setFlag(db, "topic_locator_order_backfilled");
    } catch (error) {
      console.warn(
        "[migration] topic locator order backfill failed; ordered marker windows disabled:",
        error,
      );
    }
  }
}

export async function applySchema(db: SqlRunner): Promise<void> {
  for (const sql of SCHEMA_STATEMENTS) await db.execute(sql);
  await runMigrations(db);
  await db.execute(
    "INSERT INTO schema_meta(key, value) VALUES('schema_version', $1) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [String(SCHEMA_VERSION)],
  );
}
