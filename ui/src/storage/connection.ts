// The page's one long-lived connection to the collection, and the small
// functions every repository stands on.

import { Database } from "../platform";
import { collectionDbName, setCollectionHandleProbe } from "./dbName";

let handle: Promise<Database> | null = null;

setCollectionHandleProbe(() => handle !== null);

async function openSequence(): Promise<Database> {
  const db = await Database.load(`sqlite:${collectionDbName()}`);
  try {
    await db.execute("PRAGMA busy_timeout = 5000");
  } catch {
    // A connection without the timeout still works; writes may just fail sooner.
  }
  return db;
}

/** The first call opens; later calls share the same promise, a failed one too. */
export function openCollection(): Promise<Database> {
  if (!handle) handle = openSequence();
  return handle;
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

export async function dbSelect<T = Record<string, unknown>>(
  sql: string,
  params: unknown[] = [],
): Promise<T[]> {
  const db = await openCollection();
  return db.select<T>(sql, params);
}
