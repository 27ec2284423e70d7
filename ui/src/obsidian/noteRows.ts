// The rows the sync keeps per note and per card (`obsidian_notes`,
// `obsidian_cards`), read once per sync and written as batch statements.

import { dbSelect } from "../storage/connection";
import { type BuiltStatement, bulkInsertStatements } from "../storage/repositories";

export interface ObsidianNoteRow {
  id: string;
  vault_id: string;
  vault_name: string;
  relative_path: string;
  identity_mode: string;
  eid: string | null;
  source_id: string | null;
  topic_id: string | null;
  content_hash: string;
  heading_hash: string;
  tag_hash: string;
  title_hash: string;
  tags: string;
  status: string;
  last_seen: number;
  last_synced: number;
  source_changed: number;
  created: number;
  modified: number;
}

export interface ObsidianCardRow {
  id: string;
  note_id: string;
  item_id: string | null;
  kind: string;
  local_key: string;
  content_hash: string;
  fingerprint: string;
  front_hash: string;
  back_hash: string;
  ordinal: number;
  section_ordinal: number;
  heading_slug: string | null;
  heading_title: string | null;
  line_start: number;
  line_end: number;
  status: string;
  removed_at: number | null;
  created: number;
  modified: number;
}

const NOTE_COLUMNS = [
  "id",
  "vault_id",
  "vault_name",
  "relative_path",
  "identity_mode",
  "eid",
  "source_id",
  "topic_id",
  "content_hash",
  "heading_hash",
  "tag_hash",
  "title_hash",
  "tags",
  "status",
  "last_seen",
  "last_synced",
  "source_changed",
  "created",
  "modified",
] as const;

const CARD_COLUMNS = [
  "id",
  "note_id",
  "item_id",
  "kind",
  "local_key",
  "content_hash",
  "fingerprint",
  "front_hash",
  "back_hash",
  "ordinal",
  "section_ordinal",
  "heading_slug",
  "heading_title",
  "line_start",
  "line_end",
  "status",
  "removed_at",
  "created",
  "modified",
] as const;

/**
 * Multi-row upserts: each row is inserted, or updates the row it conflicts
 * with, in list order, as one statement per row would.
 */
function upsert<T extends object>(
  table: string,
  columns: readonly (keyof T & string)[],
  conflict: string,
  keep: readonly string[],
  rows: readonly T[],
): BuiltStatement[] {
  const updates = columns.filter((c) => !keep.includes(c)).map((c) => `${c}=excluded.${c}`);
  const onConflict = ` ON CONFLICT(${conflict}) DO UPDATE SET ${updates.join(",")}`;
  return bulkInsertStatements(
    table,
    columns,
    rows.map((row) => columns.map((c) => row[c])),
  ).map((s) => ({ sql: s.sql + onConflict, params: s.params }));
}

/** Insert or update by id; `created` stays from the stored row. */
export function upsertObsidianNotes(rows: readonly ObsidianNoteRow[]): BuiltStatement[] {
  return upsert("obsidian_notes", NOTE_COLUMNS, "id", ["id", "created"], rows);
}

/** Insert or update by (note, local key); `id` and `created` stay from the stored row. */
export function upsertObsidianCards(rows: readonly ObsidianCardRow[]): BuiltStatement[] {
  return upsert(
    "obsidian_cards",
    CARD_COLUMNS,
    "note_id, local_key",
    ["id", "note_id", "local_key", "created"],
    rows,
  );
}

export function loadVaultNoteRows(vaultId: string): Promise<ObsidianNoteRow[]> {
  return dbSelect<ObsidianNoteRow>(
    "SELECT * FROM obsidian_notes WHERE vault_id = $1 ORDER BY modified DESC, id",
    [vaultId],
  );
}

export function loadVaultCardRows(vaultId: string): Promise<ObsidianCardRow[]> {
  return dbSelect<ObsidianCardRow>(
    "SELECT c.* FROM obsidian_cards c JOIN obsidian_notes n ON n.id = c.note_id WHERE n.vault_id = $1 ORDER BY c.ordinal, c.created",
    [vaultId],
  );
}

/** An id list as one JSON parameter, for "IN (SELECT value FROM json_each($n))". */
export const jsonList = (ids: readonly string[]) => JSON.stringify(ids);
