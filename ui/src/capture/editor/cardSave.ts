// Writing what the card editor saves. One save is one required-atomic batch:
// every new card with its tags, or a rewrite with its tag changes, lands
// whole or not at all. New cards carry ids chosen before the first try, and
// an id already present is skipped, so a retry after a lost answer never
// writes a card twice.

import { type AtomicStatement, runAtomicBatch } from "../../storage/atomicBatch";
import { newId } from "../../storage/repositories/common";
import { listObjectTags } from "../../storage/repositories/tags";
import { runSerialized } from "../../storage/serializer";
import { deckIdForStorageWith } from "../../study/decks/deckStorage";
import { defaultDeckId } from "../../study/decks/decks";
import { initialNewCardDue } from "../../study/scheduling/newItemDefaults";

export interface NewCardPlacement {
  sourceId: string | null;
  parentId: string | null;
  deckId: string | null;
  locator: string | null;
}

export interface NewCardRow {
  id: string;
  fields: string;
  templateId: string | null;
}

/** Tag names trimmed, blanks dropped, repeats (without regard to case) dropped. */
export function cleanTagNames(names: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const name of names) {
    const t = name.trim();
    if (t === "" || seen.has(t.toLowerCase())) continue;
    seen.add(t.toLowerCase());
    out.push(t);
  }
  return out;
}

/** A tag named like this one in any letter case exists afterwards (the earliest is used). */
function ensureTagStatement(name: string, now: number): AtomicStatement {
  return {
    sql: "INSERT INTO tags(id,name,created,modified) SELECT $1,$2,$3,$3 WHERE NOT EXISTS (SELECT 1 FROM tags WHERE name = $2 COLLATE NOCASE)",
    params: [newId(), name, now],
  };
}

function attachTagStatement(itemId: string, name: string): AtomicStatement {
  return {
    sql: "INSERT OR IGNORE INTO object_tags(tag_id,object_type,object_id) SELECT id,'item',$1 FROM tags WHERE name = $2 COLLATE NOCASE ORDER BY created, id LIMIT 1",
    params: [itemId, name],
  };
}

export function newCardStatements(
  cards: readonly NewCardRow[],
  place: NewCardPlacement,
  tags: readonly string[],
  times: { now: number; due: number; defaultDeckId: string },
): AtomicStatement[] {
  const deck = deckIdForStorageWith(place.deckId, times.defaultDeckId);
  const names = cleanTagNames(tags);
  return [
    ...cards.map((card) => ({
      sql: "INSERT INTO items(id,source_id,parent_id,deck_id,template_id,fields,locator,due,created,modified) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$9) ON CONFLICT(id) DO NOTHING",
      params: [
        card.id,
        place.sourceId,
        place.parentId,
        deck,
        card.templateId,
        card.fields,
        place.locator,
        times.due,
        times.now,
      ],
    })),
    ...names.map((name) => ensureTagStatement(name, times.now)),
    ...cards.flatMap((card) => names.map((name) => attachTagStatement(card.id, name))),
  ];
}

/** Writes new cards and their tags in one batch. */
export async function saveNewCards(
  cards: readonly NewCardRow[],
  place: NewCardPlacement,
  tags: readonly string[],
): Promise<void> {
  const now = Date.now();
  const times = { now, due: await initialNewCardDue(now), defaultDeckId: await defaultDeckId() };
  const statements = newCardStatements(cards, place, tags, times);
  await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
}

/**
 * A rewrite: the fields, then the card's tags brought in line with the
 * editor's (absent ones detached, the editor's attached). The card must
 * still exist, else nothing is written.
 */
export function rewriteStatements(
  itemId: string,
  fields: string,
  templateId: string | null,
  presentTags: ReadonlyArray<{ id: string; name: string }>,
  tags: readonly string[],
  now: number,
): AtomicStatement[] {
  const names = cleanTagNames(tags);
  const wanted = new Set(names.map((n) => n.toLowerCase()));
  return [
    {
      sql: "UPDATE items SET fields = $1, template_id = $2, modified = $3 WHERE id = $4",
      params: [fields, templateId, now, itemId],
      requireChanges: true,
    },
    ...presentTags
      .filter((t) => !wanted.has(t.name.trim().toLowerCase()))
      .map((t) => ({
        sql: "DELETE FROM object_tags WHERE tag_id = $1 AND object_type = 'item' AND object_id = $2",
        params: [t.id, itemId],
      })),
    ...names.map((name) => ensureTagStatement(name, now)),
    ...names.map((name) => attachTagStatement(itemId, name)),
  ];
}

export const VANISHED_CARD = "This card no longer exists; nothing was saved.";

export async function saveRewrite(
  itemId: string,
  fields: string,
  templateId: string | null,
  tags: readonly string[],
): Promise<void> {
  const present = await listObjectTags("item", itemId);
  const statements = rewriteStatements(itemId, fields, templateId, present, tags, Date.now());
  try {
    await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
  } catch (error) {
    if (/required row was not found/.test(String(error))) throw new Error(VANISHED_CARD);
    throw error;
  }
}
