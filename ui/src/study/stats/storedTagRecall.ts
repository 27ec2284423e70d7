// The per-tag recall totals kept in the collection file between program
// starts, so the first ask after a start reads only the log rows added since
// instead of the whole log. The totals live in one `schema_meta` row beside
// the log mark and tags key they were counted at; the reader checks those
// against the file before trusting them. A value this build cannot read
// (damaged, from another build, edited by hand) counts as none.

import { dbExecute, dbSelect } from "../../storage/connection";
import { isCount, type LogMark, readMark } from "./logMark";
import type { TagRecallRow } from "./studyStats";

export const STORED_TAG_RECALL_KEY = "tag_recall_totals";

/** The stored layout's number: a value of any other layout is not read. */
const LAYOUT = 1;

export interface Totals {
  mark: LogMark;
  /** What the tags and their card links looked like when counted. */
  tagsKey: string;
  tags: Map<string, TagRecallRow>;
}

const COUNTS = ["reviews", "again", "hard", "correct", "cards"] as const;

const isRecord = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function readRow(v: unknown): TagRecallRow | null {
  if (!isRecord(v) || typeof v.tag_id !== "string" || typeof v.name !== "string") return null;
  const row: TagRecallRow = {
    tag_id: v.tag_id,
    name: v.name,
    reviews: 0,
    again: 0,
    hard: 0,
    correct: 0,
    cards: 0,
  };
  for (const k of COUNTS) {
    const n = v[k];
    if (!isCount(n)) return null;
    row[k] = n;
  }
  // A tag row exists only for reviews counted, and its parts never exceed them.
  if (row.reviews === 0 || row.again + row.hard + row.correct > row.reviews) return null;
  return row;
}

/** The totals in `text`, or null unless every part is well formed. */
export function parseStoredTotals(text: unknown): Totals | null {
  if (typeof text !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value) || value.layout !== LAYOUT || typeof value.tagsKey !== "string") return null;
  const mark = readMark(value.mark);
  if (mark === null || !Array.isArray(value.tags)) return null;
  const tags = new Map<string, TagRecallRow>();
  for (const item of value.tags) {
    const row = readRow(item);
    if (row === null || tags.has(row.tag_id)) return null;
    tags.set(row.tag_id, row);
  }
  // An empty log has no tag figures.
  if (mark.last === 0 && tags.size > 0) return null;
  return { mark, tagsKey: value.tagsKey, tags };
}

export function storedTotalsText(totals: Totals): string {
  return JSON.stringify({
    layout: LAYOUT,
    mark: totals.mark,
    tagsKey: totals.tagsKey,
    tags: [...totals.tags.values()],
  });
}

/** The totals the file holds, or null when it holds none this build can read. */
export async function loadStoredTotals(): Promise<Totals | null> {
  const rows = await dbSelect<{ value: unknown }>("SELECT value FROM schema_meta WHERE key = $1", [
    STORED_TAG_RECALL_KEY,
  ]);
  return parseStoredTotals(rows[0]?.value);
}

export async function saveStoredTotals(text: string): Promise<void> {
  await dbExecute(
    "INSERT INTO schema_meta(key, value) VALUES($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [STORED_TAG_RECALL_KEY, text],
  );
}
