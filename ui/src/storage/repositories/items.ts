// The `items` table: cards.

import { deckIdForStorageWith } from "../../study/decks/deckStorage";
import { defaultDeckId } from "../../study/decks/decks";
import type { CardSchedule } from "../../study/scheduling/cardScheduler";
import { initialNewCardDue } from "../../study/scheduling/newItemDefaults";
import { dbExecute, dbSelect } from "../connection";
import {
  type BuiltStatement,
  bulkInsert,
  bulkInsertStatements,
  chunked,
  firstOrNull,
  IN_CHUNK,
  newId,
  pageOf,
  placeholderList,
  type RowPage,
  SUBTREE_CTE,
  TREE_LIST_LIMIT,
} from "./common";

/** A card row: its schedule columns and where it hangs. */
export interface ItemRow extends CardSchedule {
  id: string;
  source_id: string | null;
  parent_id: string | null;
  deck_id: string | null;
  template_id: string | null;
  fields: string;
  locator: string | null;
  queue_status: string;
  created: number;
  modified: number;
}

export type NewItem = Partial<Omit<ItemRow, "created" | "modified">>;

export const ITEM_COLUMNS = [
  "id",
  "source_id",
  "parent_id",
  "deck_id",
  "template_id",
  "fields",
  "locator",
  "due",
  "state",
  "queue_status",
  "stability",
  "difficulty",
  "elapsed_days",
  "scheduled_days",
  "reps",
  "lapses",
  "learning_steps",
  "last_review",
  "created",
  "modified",
] as const;

const rowValues = (row: ItemRow) => ITEM_COLUMNS.map((c) => row[c]);

function baseRow(fields: NewItem, now: number, defaultId: string): ItemRow {
  return {
    id: fields.id ?? newId(),
    source_id: fields.source_id ?? null,
    parent_id: fields.parent_id ?? null,
    deck_id: deckIdForStorageWith(fields.deck_id, defaultId),
    template_id: fields.template_id ?? null,
    fields: fields.fields ?? "{}",
    locator: fields.locator ?? null,
    due: fields.due ?? now,
    state: "new",
    queue_status: "normal",
    stability: 0,
    difficulty: 0,
    elapsed_days: 0,
    scheduled_days: 0,
    reps: 0,
    lapses: 0,
    learning_steps: 0,
    last_review: null,
    created: now,
    modified: now,
  };
}

/** A new card: a fresh schedule, due by the new-card delay unless a due is given. */
export async function insertItem(fields: NewItem): Promise<ItemRow> {
  const now = Date.now();
  const defaultId = fields.deck_id ? await defaultDeckId() : "";
  const row = baseRow(fields, now, defaultId);
  row.due = fields.due ?? (await initialNewCardDue(now));
  await dbExecute(
    `INSERT INTO items(${ITEM_COLUMNS.join(",")}) VALUES(${ITEM_COLUMNS.map((_, i) => `$${i + 1}`).join(",")})`,
    rowValues(row),
  );
  return row;
}

/** New cards as batch statements, each with a fresh schedule due by the new-card delay. */
export async function itemInsertStatements(
  list: readonly NewItem[],
): Promise<{ rows: ItemRow[]; statements: BuiltStatement[] }> {
  if (list.length === 0) return { rows: [], statements: [] };
  const now = Date.now();
  const defaultId = list.some((i) => i.deck_id) ? await defaultDeckId() : "";
  // The setting is read only when some card needs it: a caller that gives
  // every due time (a sync making many cards) pays no query per call.
  const due = list.some((i) => i.due == null) ? await initialNewCardDue(now) : now;
  const rows = list.map((fields) => ({
    ...baseRow(fields, now, defaultId),
    due: fields.due ?? due,
  }));
  return { rows, statements: itemRowInsertStatements(rows) };
}

/** The multi-row INSERT statements of rows already made (several callers' rows in one batch). */
export function itemRowInsertStatements(rows: readonly ItemRow[]): BuiltStatement[] {
  return bulkInsertStatements("items", ITEM_COLUMNS, rows.map(rowValues));
}

/** For imports: keeps a given schedule (due defaults to now); step counters start at 0. */
export async function insertItems(list: readonly NewItem[]): Promise<ItemRow[]> {
  if (list.length === 0) return [];
  const rows = await importedItemRows(list);
  await bulkInsert("items", ITEM_COLUMNS, rows.map(rowValues));
  return rows;
}

/**
 * The rows insertItems writes and their INSERT statements, for an import
 * that writes them in one atomic batch together with their tags.
 */
export async function insertItemsStatements(
  list: readonly NewItem[],
): Promise<{ rows: ItemRow[]; statements: BuiltStatement[] }> {
  const rows = await importedItemRows(list);
  return { rows, statements: bulkInsertStatements("items", ITEM_COLUMNS, rows.map(rowValues)) };
}

async function importedItemRows(list: readonly NewItem[]): Promise<ItemRow[]> {
  const now = Date.now();
  const defaultId = await defaultDeckId();
  return list.map((fields) => ({
    ...baseRow(fields, now, defaultId),
    state: fields.state ?? "new",
    queue_status: fields.queue_status ?? "normal",
    stability: fields.stability ?? 0,
    difficulty: fields.difficulty ?? 0,
    reps: fields.reps ?? 0,
    lapses: fields.lapses ?? 0,
    last_review: fields.last_review ?? null,
  }));
}

export async function getItem(id: string): Promise<ItemRow | null> {
  return firstOrNull(await dbSelect<ItemRow>("SELECT * FROM items WHERE id = $1", [id]));
}

export function listChildItems(parentId: string, limit = TREE_LIST_LIMIT): Promise<ItemRow[]> {
  return dbSelect<ItemRow>(
    "SELECT * FROM items WHERE parent_id = $1 ORDER BY created ASC LIMIT $2",
    [parentId, limit],
  );
}

export async function listChildItemsPage(
  parentId: string,
  limit = TREE_LIST_LIMIT,
): Promise<RowPage<ItemRow>> {
  return pageOf(await listChildItems(parentId, limit + 1), limit);
}

/** The card takes its new parent topic's source (NULL under a topic without one). */
export async function moveItem(itemId: string, parentTopicId: string): Promise<string | null> {
  await dbExecute(
    "UPDATE items SET parent_id = $1, source_id = (SELECT source_id FROM topics WHERE id = $1), modified = $2 WHERE id = $3",
    [parentTopicId, Date.now(), itemId],
  );
  const rows = await dbSelect<{ source_id: string | null }>(
    "SELECT source_id FROM items WHERE id = $1",
    [itemId],
  );
  return rows[0]?.source_id ?? null;
}

export async function updateItemFields(
  id: string,
  fieldsJson: string,
  templateId: string | null,
): Promise<void> {
  await dbExecute("UPDATE items SET fields = $1, template_id = $2, modified = $3 WHERE id = $4", [
    fieldsJson,
    templateId,
    Date.now(),
    id,
  ]);
}

/** Normal cards hanging under the topic or any of its descendants, soonest due first. */
export function listSubtreeDrillItems(topicId: string, limit = 500): Promise<ItemRow[]> {
  return dbSelect<ItemRow>(
    `${SUBTREE_CTE} SELECT i.* FROM items i WHERE i.parent_id IN (SELECT id FROM sub) AND i.queue_status = 'normal' ORDER BY i.due ASC LIMIT $2`,
    [topicId, limit],
  );
}

/** The given cards as stored now; ids not found are left out. */
export async function getItemsByIds(ids: readonly string[]): Promise<ItemRow[]> {
  const out: ItemRow[] = [];
  for (const chunk of chunked([...new Set(ids)], IN_CHUNK)) {
    out.push(
      ...(await dbSelect<ItemRow>(
        `SELECT * FROM items WHERE id IN (${placeholderList(chunk.length)})`,
        chunk,
      )),
    );
  }
  return out;
}
