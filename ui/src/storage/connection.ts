// The page's one long-lived connection to the collection, its open sequence
// (busy timeout, pre-migration backup, schema and migrations unless the file
// is marked as already up to date), and the small
// functions every repository stands on.

import { Database, failureText, invoke } from "../platform";
import { collectionDbName, setCollectionHandleProbe } from "./dbName";
import { applySchema, keepOpenInvariants, type SqlRunner } from "./migrations";
import { SCHEMA_VERSION } from "./schema";
import { markSchemaStep, schemaStepCurrent } from "./schemaStepMark";

let handle: Promise<Database> | null = null;

setCollectionHandleProbe(() => handle !== null);

/** "VACUUM INTO" takes its target as a literal: the one value written into SQL text. */
export function vacuumIntoSql(path: string): string {
  return `VACUUM INTO '${path.replaceAll("'", "''")}'`;
}

/**
 * The stored version read as a decimal integer from its start (leading blanks
 * and a sign allowed); null when the file is new or the text is no number.
 */
export async function readStoredSchemaVersion(db: SqlRunner): Promise<number | null> {
  let rows: Array<{ value: unknown }>;
  try {
    rows = await db.select<{ value: unknown }>(
      "SELECT value FROM schema_meta WHERE key = 'schema_version'",
    );
  } catch (error) {
    if (/no such table:\s*schema_meta/i.test(failureText(error))) return null;
    throw error;
  }
  const value = rows[0]?.value;
  if (value === undefined || value === null) return null;
  const match = /^\s*([+-]?\d+)/.exec(String(value));
  return match ? Number.parseInt(match[1] as string, 10) : null;
}

/**
 * Keeps a plain copy of a file whose stored version differs from the current
 * one before any schema statement touches it. A file from a newer program is
 * copied too: it is about to be stamped with the older version number.
 */
export async function takePreMigrationBackup(db: SqlRunner): Promise<string | null> {
  const old = await readStoredSchemaVersion(db);
  if (old === null || old === SCHEMA_VERSION) return null;
  const label = `pre-migration-v${old}-to-v${SCHEMA_VERSION}`;
  const path = await invoke<string>("get_backup_path", { label });
  await db.execute(vacuumIntoSql(path));
  await invoke("finalize_backup_uncompressed", { scratchPath: path });
  console.info(`[migration] kept a copy of the v${old} collection before migrating`);
  return path;
}

async function openSequence(): Promise<Database> {
  const db = await Database.load(`sqlite:${collectionDbName()}`);
  try {
    try {
      await db.execute("PRAGMA busy_timeout = 5000");
    } catch {
      // A connection without the timeout still works; writes may just fail sooner.
    }
    if (await schemaStepCurrent(db)) {
      await keepOpenInvariants(db);
    } else {
      await takePreMigrationBackup(db);
      await applySchema(db);
      await markSchemaStep(db);
    }
    return db;
  } catch (error) {
    // Let go of the file: a failed open stays failed, and nothing may hold it.
    await db.close().catch(() => undefined);
    throw error;
  }
}

/** The first call opens; later calls share the same promise, a failed one too. */
export function openCollection(): Promise<Database> {
  if (!handle) handle = openSequence();
  return handle;
}

/** Whether the collection is open (or opening); false between a close and the next open. */
export function collectionIsOpen(): boolean {
  return handle !== null;
}

export async function ensureCollectionOpen(): Promise<void> {
  await openCollection();
}

export async function closeCollection(): Promise<void> {
  const current = handle;
  if (!current) return;
  handle = null;
  const db = await current.catch(() => null);
  if (db) await db.close();
}

export async function dbExecute(sql: string, params: unknown[] = []): Promise<void> {
  const db = await openCollection();
  await db.execute(sql, params);
}

/**
 * A consistent copy of the open collection at `path`, written beside the
 * connection: queries keep flowing while a large collection is copied.
 */
export async function dbVacuumInto(path: string): Promise<void> {
  const db = await openCollection();
  await db.vacuumInto(path);
}

export async function dbSelect<T = Record<string, unknown>>(
  sql: string,
  params: unknown[] = [],
): Promise<T[]> {
  const db = await openCollection();
  return db.select<T>(sql, params);
}

export interface DatabaseFile {
  execute(sql: string, params?: unknown[]): Promise<void>;
  select<T = Record<string, unknown>>(sql: string, params?: unknown[]): Promise<T[]>;
  close(): Promise<void>;
}

/**
 * Another SQLite file of the app-data folder, without the schema step. The
 * name may come with or without its "sqlite:" prefix.
 */
export async function openDatabaseFile(name: string): Promise<DatabaseFile> {
  const db = await Database.load(name.startsWith("sqlite:") ? name : `sqlite:${name}`);
  return {
    async execute(sql, params = []) {
      await db.execute(sql, params);
    },
    select: (sql, params = []) => db.select(sql, params),
    async close() {
      await db.close();
    },
  };
}

/** True only for exactly one row whose `integrity_check` is "ok"; the file is always closed. */
export async function checkDatabaseIntegrity(name: string): Promise<boolean> {
  const file = await openDatabaseFile(name);
  try {
    const rows = await file.select<{ integrity_check?: unknown }>("PRAGMA integrity_check");
    return rows.length === 1 && rows[0]?.integrity_check === "ok";
  } finally {
    await file.close();
  }
}

export async function analyzeCollection(): Promise<void> {
  await dbExecute("ANALYZE");
}

export async function optimizeCollection(): Promise<void> {
  await dbExecute("PRAGMA optimize");
}
