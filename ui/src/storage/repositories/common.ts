// Pieces every repository shares: ids, row pages, chunking, the bulk insert,
// LIKE escaping and the tree projection of topics.

import { dbExecute } from "../connection";
import { runSerialized } from "../serializer";

export type Row = Record<string, unknown>;

/** A random version-4 UUID (randomUUID needs a secure context; the fallback does not). */
export function newId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = ((b[6] as number) & 0x0f) | 0x40;
  b[8] = ((b[8] as number) & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** A tree list asked for one row more than its limit. */
export interface RowPage<T = Row> {
  rows: T[];
  overflow: boolean;
}

export const TREE_LIST_LIMIT = 5000;
export const IN_CHUNK = 400;

export function pageOf<T>(rows: T[], limit: number): RowPage<T> {
  return { rows: rows.slice(0, limit), overflow: rows.length > limit };
}

export function chunked<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** "$<from>,…,$<from+count-1>" */
export function placeholderList(count: number, from = 1): string {
  return Array.from({ length: count }, (_, i) => `$${from + i}`).join(",");
}

export interface BuiltStatement {
  sql: string;
  params: unknown[];
}

/**
 * One multi-row statement per chunk, each under SQLite's customary limit of
 * 900 parameters. Table, columns and verb are fixed words of the program.
 */
export function bulkInsertStatements(
  table: string,
  columns: readonly string[],
  rows: ReadonlyArray<readonly unknown[]>,
  verb = "INSERT",
): BuiltStatement[] {
  const perStatement = Math.max(1, Math.floor(900 / columns.length));
  return chunked(rows, perStatement).map((chunk) => ({
    sql: bulkInsertText(table, columns, chunk.length, verb),
    params: chunk.flat(),
  }));
}

// The texts repeat (a bulk write makes many full chunks, a sync many
// batches), and writing out hundreds of placeholders each time showed up in
// profiles.
const bulkTexts = new Map<string, string>();

function bulkInsertText(
  table: string,
  columns: readonly string[],
  rowCount: number,
  verb: string,
): string {
  const key = `${verb} ${table} ${columns.join(",")} ${rowCount}`;
  let text = bulkTexts.get(key);
  if (text === undefined) {
    const groups = Array.from(
      { length: rowCount },
      (_, r) => `(${placeholderList(columns.length, r * columns.length + 1)})`,
    );
    text = `${verb} INTO ${table}(${columns.join(",")}) VALUES ${groups.join(",")}`;
    bulkTexts.set(key, text);
  }
  return text;
}

/** Chunks are not one transaction: a failure stops the loop with earlier chunks written. */
export async function bulkInsert(
  table: string,
  columns: readonly string[],
  rows: ReadonlyArray<readonly unknown[]>,
  verb = "INSERT",
): Promise<void> {
  if (rows.length === 0) return;
  const statements = bulkInsertStatements(table, columns, rows, verb);
  await runSerialized(async () => {
    for (const s of statements) await dbExecute(s.sql, s.params);
  });
}

/** Escapes "\", "%" and "_" for a LIKE with ESCAPE '\'. */
export function escapeLike(text: string): string {
  return text.replace(/[\\%_]/g, (c) => `\\${c}`);
}

/** Topics as tree lists show them: content cut to 200 characters, no root flag. */
export const TOPIC_TREE_COLUMNS =
  "id, source_id, parent_id, deck_id, title, SUBSTR(content, 1, 200) AS content, locator, priority, a_factor, interval, due, state, sort_order, created, modified";

/**
 * A topic ($1) and all its descendant topics, as `sub(id)`. UNION rather than
 * UNION ALL: on a sound tree the set is the same, and a `parent_id` cycle in a
 * damaged file ends instead of recursing forever.
 */
export const SUBTREE_CTE =
  "WITH RECURSIVE sub(id) AS ( SELECT $1 UNION SELECT t.id FROM topics t JOIN sub s ON t.parent_id = s.id )";

export function firstOrNull<T>(rows: T[]): T | null {
  return rows[0] ?? null;
}

export function countOf(rows: Array<{ n?: unknown }>): number {
  const n = Number(rows[0]?.n ?? 0);
  return Number.isFinite(n) ? n : 0;
}
