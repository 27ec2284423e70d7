// Atomic statement batches: the host runs the statements in one immediate
// transaction on its own connection. "atomic-sql:" failures mean the host ran
// and rolled back the batch; anything else means nothing ran, and a batch that
// does not require atomicity then runs statement by statement on the page's
// connection.

import { failureText, invoke } from "../platform";
import { dbExecute, openCollection } from "./connection";
import { collectionDbName } from "./dbName";

export interface AtomicStatement {
  sql: string;
  params: unknown[];
  requireChanges?: boolean;
}

export interface AtomicBatchOptions {
  requireAtomic?: boolean;
}

export type AtomicBatchMode = "atomic" | "serialized-fallback";

export interface AtomicBatchDeps {
  invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;
  exec: (sql: string, params: unknown[]) => Promise<unknown>;
  dbName: string;
}

let lastMode: AtomicBatchMode | null = null;

export function lastAtomicBatchMode(): AtomicBatchMode | null {
  return lastMode;
}

export async function execAtomicBatchWithFallback(
  deps: AtomicBatchDeps,
  statements: AtomicStatement[],
  options: AtomicBatchOptions = {},
): Promise<AtomicBatchMode> {
  try {
    await deps.invoke("exec_atomic_batch", { dbName: deps.dbName, statements });
    return "atomic";
  } catch (error) {
    const text = failureText(error);
    if (text.startsWith("atomic-sql:")) throw error;
    if (options.requireAtomic) throw error;
    console.warn(`[storage] atomic batch unavailable (${text}); running serialized fallback`);
    for (const statement of statements) {
      await deps.exec(statement.sql, statement.params);
    }
    return "serialized-fallback";
  }
}

/** Callers wrap this in runSerialized; it does not serialise by itself. */
export async function runAtomicBatch(
  statements: AtomicStatement[],
  options: AtomicBatchOptions = {},
): Promise<void> {
  await openCollection();
  const mode = await execAtomicBatchWithFallback(
    { invoke: (cmd, args) => invoke(cmd, args), exec: dbExecute, dbName: collectionDbName() },
    statements,
    options,
  );
  lastMode = mode;
  console.info(`[storage] ${statements.length}-statement batch ran via ${mode}`);
}
