// The Weak Areas view's calibration groups without summing the whole window
// of the review log at each load. Each card's sums over the window (its
// calibrated reviews, predicted recall, recalled, clean and each grade) and
// each group's sums are kept in TEMP tables of the page's connection (never
// in the file; a new connection starts without them). A load brings them up
// to date from the log rows added since and takes away the rows that have
// left the window; a card's sums do not depend on its groups, so a card moved
// to another deck or source moves its sums, and the tags are summed anew from
// the cards' sums when their links changed. Anything else (a removed log row,
// an unreadable state) counts everything anew.
//
// The sums also outlive the program: they are stored in the collection file a
// little after a load that moved them, and the first load after a start takes
// them from there (in SQLite's binary JSON form, read without crossing to
// the page) instead of reading the window from the log.

import { collectionIsOpen, dbExecute, dbSelect } from "../../storage/connection";
import { serialQueue } from "../../storage/serializer";
import { isCount, type LogMark, type Probe, probeLog, readMark } from "./logMark";
import { delayedStore } from "./storeTimer";
import {
  CALIBRATION_DEFAULTS,
  CALIBRATION_KINDS,
  CARD_DECK_SQL,
  CARD_SOURCE_SQL,
  type CalibrationKind,
  type CalibrationRow,
  rankedCalibrationSql,
} from "./studyStats";

export const STORED_CALIBRATION_KEY = "calibration_sums";

/** The stored layout's number: a value of any other layout is not read. */
const LAYOUT = 1;

/** What the kept tables were counted at: log rows up to `mark` reviewed from `since`, tags as `tagsKey`. */
interface KeptState {
  mark: LogMark;
  since: number;
  tagsKey: string;
}

/** The state the TEMP tables hold, or null when they must be counted anew. */
let kept: KeptState | null = null;
/** Whether the stored sums were tried since the program started (or was told to forget). */
let storedRead = false;
/**
 * The state of the file's stored sums as last stored or read, while a start
 * can build on them (null once counted anew, or when nothing is stored).
 */
let stored: KeptState | null = null;
/**
 * How far the kept sums move before they are stored again: a start brings
 * older sums up to date from the rows since as a load does, so the file is
 * not rewritten at every load.
 */
const STORE_AFTER_ROWS = 1000;
const STORE_AFTER_MS = 86_400_000;
/** How long after a load the moved sums are stored: the view fills in first. */
const STORE_DELAY_MS = 1500;
/** Brings the kept sums up to date one caller at a time. */
const updates = serialQueue();
const storing = delayedStore(() => storeKeptCalibration(), STORE_DELAY_MS, "calibration sums");

const SUMS = ["n", "predicted", "recalled", "clean", "r1", "r2", "r3", "r4"] as const;
const SUM_COLUMNS = SUMS.join(", ");
const ADD_EXCLUDED = SUMS.map((c) => `${c} = ${c} + excluded.${c}`).join(", ");
const SUMMED = SUMS.map((c) => `SUM(${c}) AS ${c}`).join(", ");
const SUMS_DDL = SUMS.map((c) => `${c} ${c === "predicted" ? "REAL" : "INTEGER"} NOT NULL`).join(
  ", ",
);

const TABLES = ["calibration_cards", "calibration_groups", "calibration_delta"] as const;

/**
 * Sums that are whole and agree with each other, as every count of log rows
 * does (the predicted sum is as the log's predictions are): the stored cards
 * are read through these checks, so an entry that fails them is left out.
 * (An upsert's proposed row would be checked too, so the cards take their
 * changes as an update and an insert of the new ones.)
 */
const WHOLE_SUMS = `CHECK (${SUMS.map((c) =>
  c === "predicted" ? "typeof(predicted) = 'real'" : `typeof(${c}) = 'integer'`,
).join(" AND ")}
  AND n >= 0 AND r1 >= 0 AND r2 >= 0 AND r3 >= 0 AND r4 >= 0
  AND r1 + r2 + r3 + r4 <= n AND clean >= r3 + r4 AND recalled >= r2 + clean AND recalled <= n)`;

/**
 * Each card's sums with its groups when summed (deck `gid` null when its
 * deck names no deck row); each group's sums ('' is the deck group of no
 * deck); and the signed change of each card's sums during an update.
 */
const CREATE_TABLES = [
  `CREATE TEMP TABLE IF NOT EXISTS calibration_cards(item_id TEXT PRIMARY KEY, source_gid TEXT, deck_gid TEXT, ${SUMS_DDL}, ${WHOLE_SUMS}) WITHOUT ROWID`,
  `CREATE TEMP TABLE IF NOT EXISTS calibration_groups(kind TEXT NOT NULL, gid TEXT NOT NULL, ${SUMS_DDL}, PRIMARY KEY (kind, gid)) WITHOUT ROWID`,
  `CREATE TEMP TABLE IF NOT EXISTS calibration_delta(item_id TEXT PRIMARY KEY, ${SUMS_DDL}) WITHOUT ROWID`,
];

/** A card's current groups, from its row `i`. */
const CARD_GROUPS = `${CARD_SOURCE_SQL} AS source_gid, (SELECT d.id FROM decks d WHERE d.id = ${CARD_DECK_SQL}) AS deck_gid`;

/** The sums of the log rows `r` as one signed row each: +1 counts a row, -1 takes it away. */
const signedSums = (sign: string) =>
  `SUM(${sign}) AS n, SUM(${sign} * predicted_recall) AS predicted, SUM(${sign} * (rating >= 2)) AS recalled,
   SUM(${sign} * (rating >= 3)) AS clean, SUM(${sign} * (rating = 1)) AS r1, SUM(${sign} * (rating = 2)) AS r2,
   SUM(${sign} * (rating = 3)) AS r3, SUM(${sign} * (rating = 4)) AS r4`;

/** The groups of each kind from `calibration_groups`, named now, with the ranking's columns. */
const KEPT_FIGURES = `n AS reviews, predicted / n AS expectedRecall, CAST(recalled AS REAL) / n AS actualRecall,
  CAST(clean AS REAL) / n AS cleanRecall, r1 AS again, r2 AS hard, r3 AS good, r4 AS easy`;
const KEPT_GROUP_SQL: Record<CalibrationKind, string> = {
  tag: `SELECT 'tag' AS kind, g.id, g.name, ${KEPT_FIGURES}
    FROM calibration_groups cg JOIN tags g ON g.id = cg.gid WHERE cg.kind = 'tag' AND cg.n >= $2`,
  source: `SELECT 'source' AS kind, cg.gid AS id, COALESCE(s.title, '') AS name, ${KEPT_FIGURES}
    FROM calibration_groups cg LEFT JOIN sources s ON s.id = cg.gid WHERE cg.kind = 'source' AND cg.n >= $2`,
  deck: `SELECT 'deck' AS kind, COALESCE(d.id, 'deck-default') AS id, COALESCE(d.name, 'Uncategorized') AS name, ${KEPT_FIGURES}
    FROM calibration_groups cg LEFT JOIN decks d ON d.id = NULLIF(cg.gid, '') WHERE cg.kind = 'deck' AND cg.n >= $2`,
};

/** Each kind's group sums from the cards' sums (`tag` along the cards' links now). */
const GROUP_SUMS_SQL: Record<CalibrationKind, string> = {
  tag: `SELECT 'tag', ot.tag_id, ${SUMMED.replaceAll("SUM(", "SUM(c.")}
    FROM object_tags ot CROSS JOIN calibration_cards c ON c.item_id = ot.object_id
    WHERE ot.object_type = 'item' GROUP BY ot.tag_id`,
  source: `SELECT 'source', source_gid, ${SUMMED} FROM calibration_cards WHERE source_gid IS NOT NULL GROUP BY source_gid`,
  deck: `SELECT 'deck', COALESCE(deck_gid, ''), ${SUMMED} FROM calibration_cards GROUP BY 2`,
};

async function tablesPresent(): Promise<boolean> {
  const rows = await dbSelect<{ n: number }>(
    `SELECT COUNT(*) AS n FROM sqlite_temp_master WHERE type = 'table' AND name IN (${TABLES.map((t) => `'${t}'`).join(", ")})`,
  );
  return Number(rows[0]?.n ?? 0) === TABLES.length;
}

async function createTables(): Promise<void> {
  for (const sql of CREATE_TABLES) await dbExecute(sql);
}

async function emptyTables(): Promise<void> {
  for (const table of TABLES) await dbExecute(`DELETE FROM temp.${table}`);
}

/** Sums the groups of `kinds` anew from the cards' sums. */
async function regroup(kinds: readonly CalibrationKind[]): Promise<void> {
  if (kinds.length === 0) return;
  await dbExecute(
    `DELETE FROM calibration_groups WHERE kind IN (${kinds.map((k) => `'${k}'`).join(", ")})`,
  );
  await dbExecute(
    `INSERT INTO calibration_groups(kind, gid, ${SUM_COLUMNS}) ${kinds.map((k) => GROUP_SUMS_SQL[k]).join(" UNION ALL ")}`,
  );
}

/**
 * How many slices of review time a count anew reads, one statement each: the
 * page's other requests (another view opened meanwhile) take the connection
 * between them instead of waiting for the whole window.
 */
const COUNT_SLICES = 8;

/** Counts the window from `since` anew, from the log rows up to `mark`. */
async function countAnew(mark: LogMark, since: number, tagsKey: string): Promise<KeptState> {
  await emptyTables();
  const step = Math.ceil((CALIBRATION_DEFAULTS.days * 86_400_000) / COUNT_SLICES);
  for (let k = 0; k < COUNT_SLICES; k++) {
    // The last slice takes every later review too.
    const from = since + k * step;
    const to = k === COUNT_SLICES - 1 ? Number.MAX_SAFE_INTEGER : since + (k + 1) * step;
    await dbExecute(
      `INSERT INTO calibration_delta(item_id, ${SUM_COLUMNS})
       SELECT * FROM (
         SELECT item_id, ${signedSums("1")} FROM review_log
         WHERE review >= $1 AND review < $2 AND rowid <= $3 AND predicted_recall IS NOT NULL
         GROUP BY +item_id
       ) WHERE true ON CONFLICT(item_id) DO UPDATE SET ${ADD_EXCLUDED}`,
      [from, to, mark.last],
    );
  }
  await dbExecute(
    `INSERT INTO calibration_cards(item_id, source_gid, deck_gid, ${SUM_COLUMNS})
     SELECT d.item_id, ${CARD_GROUPS}, ${SUMS.map((c) => `d.${c}`).join(", ")}
     FROM calibration_delta d CROSS JOIN items i ON i.id = d.item_id`,
  );
  await dbExecute("DELETE FROM calibration_delta");
  await regroup(CALIBRATION_KINDS);
  return { mark, since, tagsKey };
}

/**
 * Gives the cards whose source or deck changed their groups now, and drops
 * the cards that are gone. One pass finds both (a lookup of each card's
 * row); the rare changes found are then written. Resolves what changed.
 */
async function followMovedCards(): Promise<{ moved: boolean; gone: boolean }> {
  const changed = await dbSelect<{ item_id: string; gone: number }>(
    `SELECT c.item_id, i.id IS NULL AS gone FROM calibration_cards c LEFT JOIN items i ON i.id = c.item_id
     WHERE i.id IS NULL OR ${CARD_SOURCE_SQL} IS NOT c.source_gid
       OR (SELECT d.id FROM decks d WHERE d.id = ${CARD_DECK_SQL}) IS NOT c.deck_gid`,
  );
  const gone = changed.filter((c) => Number(c.gone) === 1).map((c) => c.item_id);
  const moved = changed.filter((c) => Number(c.gone) !== 1).map((c) => c.item_id);
  if (gone.length > 0)
    await dbExecute(
      "DELETE FROM calibration_cards WHERE item_id IN (SELECT value FROM json_each($1))",
      [JSON.stringify(gone)],
    );
  if (moved.length > 0)
    await dbExecute(
      `UPDATE calibration_cards SET source_gid = m.source_gid, deck_gid = m.deck_gid FROM (
         SELECT i.id, ${CARD_GROUPS} FROM json_each($1) e CROSS JOIN items i ON i.id = e.value
       ) m WHERE m.id = calibration_cards.item_id`,
      [JSON.stringify(moved)],
    );
  return { moved: moved.length > 0, gone: gone.length > 0 };
}

/**
 * Adds the log rows after `from.mark` up to `to.mark` reviewed in the window
 * from `to.since`, and takes away the rows counted before that left it
 * (reviewed from `from.since` to `to.since`). Each group takes its cards'
 * changes: sources and decks by the cards' groups, tags along the cards'
 * links unless `tagsAnew` (they are summed anew afterwards).
 */
async function addChanges(from: KeptState, to: KeptState, tagsAnew: boolean): Promise<void> {
  if (from.mark.last === to.mark.last && from.since === to.since) return;
  await dbExecute(
    `INSERT INTO calibration_delta(item_id, ${SUM_COLUMNS})
     SELECT item_id, ${signedSums("s")} FROM (
       SELECT item_id, 1 AS s, rating, predicted_recall FROM review_log
       WHERE rowid > $1 AND rowid <= $2 AND review >= $3 AND predicted_recall IS NOT NULL
       UNION ALL
       SELECT item_id, -1 AS s, rating, predicted_recall FROM review_log
       WHERE review >= $4 AND review < $3 AND rowid <= $1 AND predicted_recall IS NOT NULL
     ) GROUP BY item_id`,
    [from.mark.last, to.mark.last, to.since, from.since],
  );
  await dbExecute(
    `UPDATE calibration_cards SET (${SUM_COLUMNS}) = (
       SELECT ${SUMS.map((c) => `calibration_cards.${c} + d.${c}`).join(", ")}
       FROM calibration_delta d WHERE d.item_id = calibration_cards.item_id
     ) WHERE item_id IN (SELECT item_id FROM calibration_delta)`,
  );
  // A card not counted before has only rows added.
  await dbExecute(
    `INSERT INTO calibration_cards(item_id, source_gid, deck_gid, ${SUM_COLUMNS})
     SELECT d.item_id, ${CARD_GROUPS}, ${SUMS.map((c) => `d.${c}`).join(", ")}
     FROM calibration_delta d CROSS JOIN items i ON i.id = d.item_id
     WHERE NOT EXISTS (SELECT 1 FROM calibration_cards c WHERE c.item_id = d.item_id)`,
  );
  const changed = (kind: string, gid: string, join = "") =>
    `SELECT '${kind}' AS kind, ${gid} AS gid, ${SUMS.map((c) => `d.${c}`).join(", ")}
     FROM calibration_delta d CROSS JOIN calibration_cards c ON c.item_id = d.item_id ${join}`;
  const parts = [
    `${changed("source", "c.source_gid")} WHERE c.source_gid IS NOT NULL`,
    changed("deck", "COALESCE(c.deck_gid, '')"),
  ];
  if (!tagsAnew)
    parts.push(
      changed(
        "tag",
        "ot.tag_id",
        "CROSS JOIN object_tags ot ON ot.object_id = d.item_id AND ot.object_type = 'item'",
      ),
    );
  await dbExecute(
    `INSERT INTO calibration_groups(kind, gid, ${SUM_COLUMNS})
     SELECT kind, gid, ${SUMMED} FROM (${parts.join(" UNION ALL ")}) WHERE true GROUP BY kind, gid
     ON CONFLICT(kind, gid) DO UPDATE SET ${ADD_EXCLUDED}`,
  );
  // A card or group whose every counted review left the window is gone.
  await dbExecute(
    "DELETE FROM calibration_cards WHERE item_id IN (SELECT item_id FROM calibration_delta) AND n = 0",
  );
  await dbExecute("DELETE FROM calibration_groups WHERE n = 0");
  await dbExecute("DELETE FROM calibration_delta");
}

/** An entry's sums (`e.value` from element `at` on), each read once. */
const entrySums = (at: number) => SUMS.map((_, k) => `e.value ->> ${k + at}`).join(", ");

interface StoredHeader {
  state: KeptState;
  cards: number;
  groups: number;
}

/**
 * The stored sums' state and entry counts, or null when the file holds none
 * this build can read. The binary form is only glanced at here (a whole check
 * would read all of it): reading a damaged one fails, which counts anew.
 */
async function readStoredHeader(): Promise<StoredHeader | null> {
  const rows = await dbSelect<{
    layout: unknown;
    mark: unknown;
    since: unknown;
    tags_key: unknown;
    cards: unknown;
    groups: unknown;
  }>(
    `SELECT sm.value ->> '$.layout' AS layout, sm.value ->> '$.mark' AS mark, sm.value -> '$.since' AS since,
       sm.value ->> '$.tagsKey' AS tags_key,
       CASE WHEN json_type(sm.value, '$.cards') = 'array' AND json_type(sm.value, '$.pairs') = 'array'
         THEN json_array_length(sm.value, '$.cards') END AS cards,
       CASE json_type(sm.value, '$.groups') WHEN 'array' THEN json_array_length(sm.value, '$.groups') END AS groups
     FROM schema_meta sm WHERE sm.key = $1 AND CASE WHEN json_valid(sm.value, 4) THEN json_type(sm.value) END = 'object'`,
    [STORED_CALIBRATION_KEY],
  );
  const r = rows[0];
  if (r === undefined || Number(r.layout) !== LAYOUT || typeof r.mark !== "string") return null;
  let mark: LogMark | null = null;
  try {
    mark = readMark(JSON.parse(r.mark));
  } catch {
    return null;
  }
  // `since` arrives as its JSON text, so only a plain integer reads.
  const since = typeof r.since === "string" && /^-?\d+$/.test(r.since) ? Number(r.since) : NaN;
  if (mark === null || !Number.isSafeInteger(since) || typeof r.tags_key !== "string") return null;
  if (!isCount(r.cards) || !isCount(r.groups)) return null;
  // An empty log has no sums.
  if (mark.last === 0 && r.cards + r.groups > 0) return null;
  return { state: { mark, since, tagsKey: r.tags_key }, cards: r.cards, groups: r.groups };
}

/**
 * Fills the tables from the stored sums `stored`, counted on this log (which
 * has only grown since) in a window that starts no later than now's, with
 * the cards' groups as they were then (a load then follows the cards moved
 * since). Resolves whether every entry was whole.
 */
async function restoreStored(stored: StoredHeader): Promise<boolean> {
  await emptyTables();
  // A malformed entry is left out by the table's checks, or by naming no whole pair.
  await dbExecute(
    `WITH stored AS (SELECT value FROM schema_meta WHERE key = $1),
     pairs AS MATERIALIZED (
       SELECT k, source_gid, deck_gid FROM (
         SELECT CAST(p.key AS INTEGER) AS k, p.value ->> 0 AS source_gid, p.value ->> 1 AS deck_gid,
           json_array_length(p.value) AS len
         FROM stored, jsonb_each(stored.value, '$.pairs') p
       ) WHERE len = 2 AND typeof(source_gid) IN ('text', 'null') AND typeof(deck_gid) IN ('text', 'null')
     )
     INSERT OR IGNORE INTO calibration_cards(item_id, source_gid, deck_gid, ${SUM_COLUMNS})
     SELECT e.value ->> 0, pairs.source_gid, pairs.deck_gid, ${entrySums(2)}
     FROM stored, jsonb_each(stored.value, '$.cards') e CROSS JOIN pairs ON pairs.k = e.value ->> 1
     WHERE json_array_length(e.value) = ${SUMS.length + 2}`,
    [STORED_CALIBRATION_KEY],
  );
  await dbExecute(
    `WITH stored AS (SELECT value FROM schema_meta WHERE key = $1)
     INSERT OR IGNORE INTO calibration_groups(kind, gid, ${SUM_COLUMNS})
     SELECT e.value ->> 0, e.value ->> 1, ${entrySums(2)} FROM stored, jsonb_each(stored.value, '$.groups') e
     WHERE json_array_length(e.value) = ${SUMS.length + 2}
       AND e.value ->> 0 IN (${CALIBRATION_KINDS.map((k) => `'${k}'`).join(", ")}) AND typeof(e.value ->> 1) = 'text'
       AND ${SUMS.map((c, k) => `typeof(e.value ->> ${k + 2}) IN ${c === "predicted" ? "('real', 'integer')" : "('integer')"}`).join(" AND ")}
       AND e.value ->> 2 >= 0`,
    [STORED_CALIBRATION_KEY],
  );
  // Every card is in one deck group, so the cards' totals are the deck groups'.
  const counted = SUMS.map((c) => `SUM(${c}) AS ${c}`).join(", ");
  const agree = SUMS.map((c) =>
    c === "predicted" ? "abs(a.predicted - b.predicted) <= 1e-6 * a.n" : `a.${c} = b.${c}`,
  ).join(" AND ");
  const rows = await dbSelect<{ cards: number; groups: number; agree: number | null }>(
    `SELECT (SELECT COUNT(*) FROM calibration_cards) AS cards, (SELECT COUNT(*) FROM calibration_groups) AS groups,
       (SELECT ${agree} FROM (SELECT ${counted} FROM calibration_cards) a,
         (SELECT ${counted} FROM calibration_groups WHERE kind = 'deck') b) AS agree`,
  );
  const r = rows[0];
  // An entry left out (malformed or out of range) or a total that does not add up spoils the whole.
  return (
    Number(r?.cards) === stored.cards &&
    Number(r?.groups) === stored.groups &&
    (stored.cards === 0 || Number(r?.agree) === 1)
  );
}

/**
 * The stored state, restored into the tables, when the file holds sums this
 * build can read that `seen` (the log probed against their mark) can build on.
 */
async function fromStored(since: number): Promise<{ state: KeptState | null; seen: Probe }> {
  const stored = await readStoredHeader().catch(() => null);
  const seen = await probeLog(stored?.state.mark ?? null);
  if (stored === null || !seen.grewOnly || stored.state.since > since) return { state: null, seen };
  const whole = await restoreStored(stored).catch(() => false);
  return { state: whole ? stored.state : null, seen };
}

/** The kept sums brought up to the log and the window from `since`, counted anew when they cannot be. */
async function bringUpToDate(since: number): Promise<void> {
  // A new connection (a reopened or another collection) holds no tables.
  if (!(await tablesPresent())) {
    kept = null;
    storedRead = false;
    await createTables();
  }
  let seen: Probe;
  if (kept === null && !storedRead) {
    storedRead = true;
    const found = await fromStored(since);
    ({ seen } = found);
    kept = found.state;
    stored = kept;
  } else {
    seen = await probeLog(kept?.mark ?? null);
  }
  if (kept === null || !seen.grewOnly || since < kept.since) {
    stored = null;
    kept = await countAnew(seen.mark, since, seen.tagsKey);
    return;
  }
  const from = kept;
  // Taken for spoiled until whole again, so a failure part way counts anew next time.
  kept = null;
  const cards = await followMovedCards();
  const tagsAnew = seen.tagsKey !== from.tagsKey || cards.gone;
  const to: KeptState = { mark: seen.mark, since, tagsKey: seen.tagsKey };
  await addChanges(from, to, tagsAnew);
  await regroup([
    ...(tagsAnew ? (["tag"] as const) : []),
    ...(cards.moved || cards.gone ? (["source", "deck"] as const) : []),
  ]);
  kept = to;
}

/** Whether `state` moved far enough from the stored sums to store it. */
function worthStoring(state: KeptState): boolean {
  return (
    stored === null ||
    state.tagsKey !== stored.tagsKey ||
    state.mark.last - stored.mark.last >= STORE_AFTER_ROWS ||
    state.since - stored.since >= STORE_AFTER_MS
  );
}

/**
 * Writes the kept sums into the open collection file when they moved far
 * enough since last stored. Taken in turn with the updates, so the value is a whole count
 * at one state, never one half brought up to date; written from the tables
 * within the file, so nothing large crosses to the page.
 */
export async function storeKeptCalibration(): Promise<void> {
  await updates(async () => {
    // A closed collection is being restored or reset: opening it again here
    // would get in that work's way, and the sums are for the old file.
    if (kept === null || !worthStoring(kept) || !collectionIsOpen()) return;
    if (!(await tablesPresent())) return;
    const state = kept;
    await dbExecute(
      `WITH pairs AS MATERIALIZED (
         SELECT source_gid, deck_gid, row_number() OVER () - 1 AS k
         FROM (SELECT DISTINCT source_gid, deck_gid FROM calibration_cards)
       )
       INSERT INTO schema_meta(key, value) SELECT $1, jsonb_object('layout', ${LAYOUT}, 'mark', jsonb($2),
         'since', $3, 'tagsKey', $4,
         'pairs', (SELECT jsonb_group_array(jsonb_array(source_gid, deck_gid)) FROM (SELECT * FROM pairs ORDER BY k)),
         'cards', (SELECT jsonb_group_array(e) FROM (
           SELECT jsonb_array(c.item_id, p.k, ${SUMS.map((c) => `c.${c}`).join(", ")}) AS e
           FROM calibration_cards c JOIN pairs p ON p.source_gid IS c.source_gid AND p.deck_gid IS c.deck_gid
           ORDER BY c.item_id)),
         'groups', (SELECT jsonb_group_array(jsonb_array(kind, gid, ${SUM_COLUMNS})) FROM calibration_groups))
       WHERE true ON CONFLICT(key) DO UPDATE SET value = excluded.value`,
      [STORED_CALIBRATION_KEY, JSON.stringify(state.mark), state.since, state.tagsKey],
    );
    stored = state;
  });
}

/**
 * Drops what is held in memory and any pending write, as a fresh program
 * start finds them: the next load reads the stored sums again.
 */
export async function forgetKeptCalibration(): Promise<void> {
  storing.cancel();
  await updates(async () => {
    kept = null;
    storedRead = false;
    stored = null;
  });
}

/**
 * The groups of all three kinds at their defaults, as `calibrationGroups`
 * answers them, from the kept sums.
 */
export function keptCalibrationGroups(now: number = Date.now()): Promise<CalibrationRow[]> {
  const since = now - CALIBRATION_DEFAULTS.days * 86_400_000;
  return updates(async () => {
    try {
      await bringUpToDate(since);
    } catch (error) {
      kept = null;
      throw error;
    }
    if (worthStoring(kept as KeptState)) storing.soon();
    return dbSelect<CalibrationRow>(rankedCalibrationSql(CALIBRATION_KINDS, KEPT_GROUP_SQL), [
      null,
      CALIBRATION_DEFAULTS.minReviews,
      CALIBRATION_DEFAULTS.limit,
    ]);
  });
}
