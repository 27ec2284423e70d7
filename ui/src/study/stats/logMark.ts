// Where the review log stood when figures kept between loads were counted,
// and whether it has only grown since. The log only grows at its end (a row's
// rowid is above every row before it); anything else (an undone grade, a
// deleted card) removes a row, which the row count or the newest counted
// row's absence gives away.

import { dbSelect } from "../../storage/connection";

export interface LogMark {
  /** The rowid and id of the newest log row counted (0 and "" when the log was empty). */
  last: number;
  lastId: string;
  /** The log's row count then. */
  total: number;
}

/** A whole count: a safe integer, not negative. */
export const isCount = (v: unknown): v is number => Number.isSafeInteger(v) && (v as number) >= 0;

/** A stored mark, or null unless it is whole and well formed. */
export function readMark(v: unknown): LogMark | null {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const m = v as Record<string, unknown>;
  if (!isCount(m.last) || typeof m.lastId !== "string" || !isCount(m.total)) return null;
  // An empty log has nothing counted.
  if (m.last === 0 && m.total !== 0) return null;
  return { last: m.last, lastId: m.lastId, total: m.total };
}

/**
 * The tags' and the card links' shape: count, newest rowid and the newest
 * row's content (a link removed and another added in its place reuses the
 * rowid, so the content tells them apart), and the tags' newest change.
 */
export const TAGS_KEY_SQL = `json_array(
    (SELECT COUNT(*) FROM object_tags),
    (SELECT json_array(rowid, tag_id, object_type, object_id) FROM object_tags ORDER BY rowid DESC LIMIT 1),
    (SELECT json_array(COUNT(*), MAX(rowid), MAX(modified)) FROM tags)
  )`;

export interface Probe {
  /** The tags' key (`TAGS_KEY_SQL`) now. */
  tagsKey: string;
  /** The log's newest row and row count now. */
  mark: LogMark;
  /** Whether only rows were added to the log after the kept mark (false without one). */
  grewOnly: boolean;
}

/**
 * One statement, so its figures agree: the tags' key, the newest log row and
 * the row count (a count reads the smallest index, not the rows), the rows
 * after the kept mark and whether the mark's row stands. The log grew only
 * when the row count grew by exactly the rows after the mark, whose row
 * still stands.
 */
export async function probeLog(kept: LogMark | null): Promise<Probe> {
  const rows = await dbSelect<{
    tags_key: string;
    last: number | null;
    last_id: string | null;
    total: number;
    fresh: number;
    stands: number;
  }>(
    `SELECT ${TAGS_KEY_SQL} AS tags_key,
       (SELECT MAX(rowid) FROM review_log) AS last,
       (SELECT id FROM review_log ORDER BY rowid DESC LIMIT 1) AS last_id,
       (SELECT COUNT(*) FROM review_log) AS total,
       (SELECT COUNT(*) FROM review_log WHERE rowid > $1) AS fresh,
       EXISTS (SELECT 1 FROM review_log WHERE rowid = $1 AND id = $2) AS stands`,
    [kept?.last ?? 0, kept?.lastId ?? ""],
  );
  const r = rows[0];
  const mark: LogMark = {
    last: Number(r?.last ?? 0),
    lastId: String(r?.last_id ?? ""),
    total: Number(r?.total ?? 0),
  };
  const grewOnly =
    kept !== null &&
    (kept.last === 0 || Number(r?.stands ?? 0) === 1) &&
    mark.total === kept.total + Number(r?.fresh ?? 0);
  return { tagsKey: String(r?.tags_key ?? ""), mark, grewOnly };
}
