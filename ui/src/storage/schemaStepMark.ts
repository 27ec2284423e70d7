// A file that this build's schema step already brought up to date, and whose
// schema has not changed since, skips the step at its next open: the step's
// hundred-odd statements, each a round trip to the host, were the largest
// part of a cold start before the first screen is painted.
//
// The mark holds the step's identity, a hash of the sources the step is made
// of (any edit there, a new index for one, makes the step run again), and
// SQLite's schema cookie as the step left it (any change of the schema since,
// by whatever program, makes it run again). An older program stamps its own
// version on the file, which makes the step run as well.

import keysText from "./local-setting-keys.json?raw";
import backfillText from "./locatorIndexBackfill.ts?raw";
import type { SqlRunner } from "./migrations";
import migrationsText from "./migrations.ts?raw";
import { SCHEMA_VERSION } from "./schema";
import schemaText from "./schema.ts?raw";

export const SCHEMA_STEP_MARK_KEY = "schema_step_mark";

/** 32-bit FNV-1a over the text's UTF-16 code units, in hex. */
function textHash(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0).toString(16).padStart(8, "0");
}

const STEP_ID = `${SCHEMA_VERSION}-${textHash(schemaText + migrationsText + backfillText + keysText)}`;

const COOKIE = "(SELECT schema_version FROM pragma_schema_version)";

/** True when the file carries this step's mark for its present schema. */
export async function schemaStepCurrent(db: SqlRunner): Promise<boolean> {
  let rows: Array<{ mark: unknown; version: unknown; cookie: unknown }>;
  try {
    rows = await db.select(
      `SELECT (SELECT value FROM schema_meta WHERE key = '${SCHEMA_STEP_MARK_KEY}') AS mark, (SELECT value FROM schema_meta WHERE key = 'schema_version') AS version, ${COOKIE} AS cookie`,
    );
  } catch {
    // A new file has no schema_meta yet.
    return false;
  }
  const row = rows[0];
  return (
    row !== undefined &&
    row.version === String(SCHEMA_VERSION) &&
    row.mark === `${STEP_ID}:${String(row.cookie)}`
  );
}

/** Marks the file as brought up to date by this step, at its present schema. */
export async function markSchemaStep(db: SqlRunner): Promise<void> {
  // Writing a row changes no schema, so the cookie read here stays valid.
  await db.execute(
    `INSERT INTO schema_meta(key, value) SELECT $1, $2 || ':' || ${COOKIE} WHERE true ON CONFLICT(key) DO UPDATE SET value = excluded.value`,
    [SCHEMA_STEP_MARK_KEY, STEP_ID],
  );
}
