// Mass due-date writes and the day counts the packers start from. A write
// sends many rows per statement (a VALUES list joined into one UPDATE), so
// re-placing 100,000 rows costs a dozen statements, not 100,000.

import { failureText } from "../../platform";
import { dbExecute, dbSelect } from "../../storage/connection";
import { runSerialized } from "../../storage/serializer";
import { dayIndexSql, restOfStudyDay, studyDayOrigin } from "../scheduling/calendarDays";
import type { DayCounts, DueAssignment } from "./packers";

export type DueTable = "topics" | "items";

/** Rows per UPDATE statement (three bound values each, plus the time). */
export const DUE_WRITE_CHUNK = 8000;
/** Chunks of at most this many rows are not split further when SQLite refuses their size. */
const MIN_SPLIT_ROWS = 250;

const TOO_MANY_VARIABLES = /too many sql variables|too many variables|variable number|bind/i;

/** One row to write: its id, new due time, and the jitter span in ms (0 = none). */
type DueRow = [id: string, due: number, span: number];

function rowsOf(assignments: readonly DueAssignment[]): DueRow[] {
  const rows: DueRow[] = [];
  for (const a of assignments) {
    // Jitter stays inside the study day the row lands on, whatever its length.
    const span = a.jitter ? Math.max(1, restOfStudyDay(a.due)) : 0;
    for (const id of a.ids) rows.push([id, a.due, span]);
  }
  return rows;
}

async function writeChunk(table: DueTable, rows: DueRow[], now: number): Promise<void> {
  const values = rows.map((_, i) => `($${i * 3 + 1}, $${i * 3 + 2}, $${i * 3 + 3})`).join(", ");
  const sql =
    `WITH due_map(id, base_due, jitter) AS (VALUES ${values}) ` +
    `UPDATE ${table} SET due = due_map.base_due + CASE WHEN due_map.jitter > 0 THEN (abs(random()) % due_map.jitter) ELSE 0 END, ` +
    `modified = $${rows.length * 3 + 1} FROM due_map WHERE ${table}.id = due_map.id`;
  try {
    await dbExecute(sql, [...rows.flat(), now]);
  } catch (error) {
    if (rows.length <= MIN_SPLIT_ROWS || !TOO_MANY_VARIABLES.test(failureText(error))) throw error;
    const half = Math.ceil(rows.length / 2);
    await writeChunk(table, rows.slice(0, half), now);
    await writeChunk(table, rows.slice(half), now);
  }
}

/**
 * Writes the new due times inside the write serialiser, chunk by chunk. A
 * chunk that fails for another reason than its size stops the write; the
 * chunks before it stay written.
 */
export async function applyDueAssignments(
  table: DueTable,
  assignments: readonly DueAssignment[],
  now: number,
  chunkRows: number = DUE_WRITE_CHUNK,
): Promise<void> {
  const rows = rowsOf(assignments);
  if (rows.length === 0) return;
  await runSerialized(async () => {
    for (let i = 0; i < rows.length; i += chunkRows) {
      await writeChunk(table, rows.slice(i, i + chunkRows), now);
    }
  });
}

/** Rows matching the condition that are due now or earlier. */
export async function countDueNow(
  table: DueTable,
  condition: string,
  now: number,
): Promise<number> {
  const rows = await dbSelect<{ n: number }>(
    `SELECT COUNT(*) AS n FROM ${table} WHERE ${condition} AND due <= $1`,
    [now],
  );
  return Number(rows[0]?.n ?? 0);
}

/**
 * Rows due later than now per study day from the one that begins at
 * `dayStart` (0 = that day), days stepped on the local calendar.
 */
export async function countFutureByDay(
  table: DueTable,
  condition: string,
  dayStart: number,
  now: number,
  sourceId?: string,
): Promise<DayCounts> {
  const params: unknown[] = [now];
  const bind = (value: unknown) => {
    params.push(value);
    return `$${params.length}`;
  };
  const source = sourceId === undefined ? "" : ` AND source_id = ${bind(sourceId)}`;
  const where = `${condition} AND due > $1${source}`;
  const [span] = await dbSelect<{ hi: number | null }>(
    `SELECT MAX(due) AS hi FROM ${table} WHERE ${where}`,
    [...params],
  );
  const counts: DayCounts = new Map();
  const hi = span?.hi;
  if (hi === null || hi === undefined) return counts;
  const day = dayIndexSql("due", studyDayOrigin(dayStart), now, Number(hi), bind);
  const rows = await dbSelect<{ day: number; n: number }>(
    `SELECT ${day} AS day, COUNT(*) AS n FROM ${table} WHERE ${where} GROUP BY day`,
    params,
  );
  for (const row of rows) counts.set(Number(row.day), Number(row.n));
  return counts;
}
