// The statements of a cascade delete and their SELECT twins, which read the
// rows a delete is about to remove (the undo snapshot). Both come from one
// list of cuts, so a snapshot always holds exactly what its delete removes.
//
// The recursive subtrees use UNION rather than UNION ALL: on a sound tree the
// set is the same, and a `parent_id` cycle in a damaged file ends.

import { type BuiltStatement, SUBTREE_CTE } from "./repositories/common";

/** The tables an undo snapshot keeps, in the order a restore writes them. */
export const SNAPSHOT_TABLES = [
  "sources",
  "bookmarks",
  "topics",
  "items",
  "object_tags",
  "media",
  "review_log",
] as const;

export type SnapshotTable = (typeof SNAPSHOT_TABLES)[number];

/** One table's share of a delete: `[<cte>] DELETE FROM <table> WHERE <where>` with its parameters. */
export interface Cut {
  table: SnapshotTable | "topic_locator_index";
  cte: string;
  where: string;
  params: unknown[];
}

/** A topic ($1) and every topic below it, as `sub(id)`. */
export const TOPIC_SUBTREE_CTE = SUBTREE_CTE;

/** Every topic of a source ($1) and every topic below one of them, as `sub(id)`. */
export const SOURCE_SUBTREE_CTE =
  "WITH RECURSIVE sub(id) AS ( SELECT id FROM topics WHERE source_id = $1 UNION SELECT t.id FROM topics t JOIN sub s ON t.parent_id = s.id )";

/** The distinct sources whose root topic sits in the subtree of topic $1. */
export const NESTED_SOURCES_SQL = `${TOPIC_SUBTREE_CTE} SELECT DISTINCT source_id FROM topics WHERE id IN (SELECT id FROM sub) AND source_id IS NOT NULL AND is_root = 1`;

function subtreeCuts(cte: string, cardsWhere: string, cardParams: unknown[], id: string): Cut[] {
  const cards = `SELECT id FROM items WHERE ${cardsWhere}`;
  const inSub = "IN (SELECT id FROM sub)";
  const cut = (table: Cut["table"], where: string, params: unknown[] = [id]): Cut => ({
    table,
    cte,
    where,
    params,
  });
  return [
    cut("object_tags", `object_type='item' AND object_id IN (${cards})`, cardParams),
    cut("media", `owner_type='item' AND owner_id IN (${cards})`, cardParams),
    cut("review_log", `item_id IN (${cards})`, cardParams),
    cut("items", cardsWhere, cardParams),
    cut("object_tags", `object_type='topic' AND object_id ${inSub}`),
    cut("media", `owner_type='topic' AND owner_id ${inSub}`),
    cut("topic_locator_index", `topic_id ${inSub}`),
    cut("topics", `id ${inSub}`),
  ];
}

/** The cuts of a whole source: its subtree with its cards, bookmarks, media rows and the row. */
export function sourceCuts(sourceId: string): Cut[] {
  const own = (table: Cut["table"], where: string): Cut => ({
    table,
    cte: "",
    where,
    params: [sourceId],
  });
  return [
    ...subtreeCuts(
      SOURCE_SUBTREE_CTE,
      "source_id = $2 OR parent_id IN (SELECT id FROM sub)",
      [sourceId, sourceId],
      sourceId,
    ),
    own("bookmarks", "source_id = $1"),
    own("media", "owner_type='source' AND owner_id = $1"),
    own("sources", "id = $1"),
  ];
}

/** The cuts of a topic's subtree and the cards under it. */
export function topicCuts(topicId: string): Cut[] {
  return subtreeCuts(TOPIC_SUBTREE_CTE, "parent_id IN (SELECT id FROM sub)", [topicId], topicId);
}

function render(cut: Cut, verb: "DELETE" | "SELECT *"): BuiltStatement {
  const body = `${verb} FROM ${cut.table} WHERE ${cut.where}`;
  return { sql: cut.cte ? `${cut.cte} ${body}` : body, params: cut.params };
}

export const deleteStatement = (cut: Cut): BuiltStatement => render(cut, "DELETE");

/** The rows a cut removes; null for the locator index, which is derived and never kept. */
export function snapshotQuery(cut: Cut): BuiltStatement | null {
  return cut.table === "topic_locator_index" ? null : render(cut, "SELECT *");
}
