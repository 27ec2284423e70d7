// Tags and their assignments. Names are looked up without regard to case but
// stored as first typed.

import { dbExecute, dbSelect } from "../connection";
import { runSerialized } from "../serializer";
import { type BuiltStatement, chunked, newId, placeholderList } from "./common";
import type { ItemRow } from "./items";

export interface TagRow {
  id: string;
  name: string;
  created: number;
  modified: number;
}

export type TaggedObjectType = "item" | "topic";

export async function getOrCreateTag(name: string): Promise<TagRow> {
  const trimmed = name.trim();
  const found = await dbSelect<TagRow>("SELECT * FROM tags WHERE name = $1 COLLATE NOCASE", [
    trimmed,
  ]);
  if (found[0]) return found[0];
  const now = Date.now();
  const tag: TagRow = { id: newId(), name: trimmed, created: now, modified: now };
  await dbExecute("INSERT INTO tags(id,name,created,modified) VALUES($1,$2,$3,$4)", [
    tag.id,
    tag.name,
    tag.created,
    tag.modified,
  ]);
  return tag;
}

/** The prefix is not escaped: "%" and "_" in it act as wildcards. */
export function suggestTags(prefix: string, limit = 10): Promise<TagRow[]> {
  return dbSelect<TagRow>(
    "SELECT * FROM tags WHERE name LIKE $1 COLLATE NOCASE ORDER BY name LIMIT $2",
    [`${prefix}%`, limit],
  );
}

export async function attachTag(
  tagId: string,
  objectType: TaggedObjectType,
  objectId: string,
): Promise<void> {
  await dbExecute(
    "INSERT OR IGNORE INTO object_tags(tag_id,object_type,object_id) VALUES($1,$2,$3)",
    [tagId, objectType, objectId],
  );
}

export function listObjectTags(objectType: TaggedObjectType, objectId: string): Promise<TagRow[]> {
  return dbSelect<TagRow>(
    "SELECT t.* FROM tags t JOIN object_tags ot ON ot.tag_id = t.id WHERE ot.object_type = $1 AND ot.object_id = $2 ORDER BY t.name",
    [objectType, objectId],
  );
}

export async function detachTag(
  tagId: string,
  objectType: TaggedObjectType,
  objectId: string,
): Promise<void> {
  await dbExecute(
    "DELETE FROM object_tags WHERE tag_id = $1 AND object_type = $2 AND object_id = $3",
    [tagId, objectType, objectId],
  );
}

/** Creates (or finds) and attaches each non-blank name in order; returns the tags. */
export async function addTags(
  objectType: TaggedObjectType,
  objectId: string,
  names: readonly string[],
): Promise<TagRow[]> {
  const tags: TagRow[] = [];
  for (const name of names) {
    if (!name.trim()) continue;
    const tag = await getOrCreateTag(name);
    await attachTag(tag.id, objectType, objectId);
    tags.push(tag);
  }
  return tags;
}

/** 300 assignment rows (900 parameters) per statement, object by object, tag by tag. */
export function tagAssignmentStatements(
  objectType: TaggedObjectType,
  objectIds: readonly string[],
  tagIds: readonly string[],
): BuiltStatement[] {
  const rows = objectIds.flatMap((objectId) =>
    tagIds.map((tagId) => [tagId, objectType, objectId]),
  );
  return chunked(rows, 300).map((chunk) => ({
    sql: `INSERT OR IGNORE INTO object_tags(tag_id,object_type,object_id) VALUES ${chunk
      .map((_, i) => `(${placeholderList(3, i * 3 + 1)})`)
      .join(",")}`,
    params: chunk.flat(),
  }));
}

export async function tagObjects(
  objectType: TaggedObjectType,
  objectIds: readonly string[],
  names: readonly string[],
): Promise<void> {
  const cleaned = names.map((n) => n.trim()).filter((n) => n);
  if (objectIds.length === 0 || cleaned.length === 0) return;
  const tagIds: string[] = [];
  for (const name of cleaned) tagIds.push((await getOrCreateTag(name)).id);
  const statements = tagAssignmentStatements(objectType, objectIds, tagIds);
  await runSerialized(async () => {
    for (const s of statements) await dbExecute(s.sql, s.params);
  });
}

export interface TagCount {
  id: string;
  name: string;
  count: number;
}

/** The tags with the most cards, most first (ties by name). */
export function listTagCloud(limit = 30): Promise<TagCount[]> {
  return dbSelect<TagCount>(
    "SELECT t.id, t.name, c.n AS count FROM (SELECT tag_id, COUNT(*) AS n FROM object_tags WHERE object_type = 'item' GROUP BY tag_id) c JOIN tags t ON t.id = c.tag_id ORDER BY c.n DESC, t.name LIMIT $1",
    [limit],
  );
}

/** The newest cards carrying the tag; without a tag, the newest cards of the collection. */
export function listItemsByTag(tagId: string | null, limit = 200): Promise<ItemRow[]> {
  if (tagId === null) {
    return dbSelect<ItemRow>("SELECT * FROM items ORDER BY created DESC LIMIT $1", [limit]);
  }
  return dbSelect<ItemRow>(
    "SELECT i.* FROM object_tags ot JOIN items i ON i.id = ot.object_id WHERE ot.tag_id = $1 AND ot.object_type = 'item' ORDER BY i.created DESC LIMIT $2",
    [tagId, limit],
  );
}
