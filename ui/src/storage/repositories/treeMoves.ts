// Moves of topics and cards in the tree, applied as one all-or-nothing batch.

import { runAtomicBatch } from "../atomicBatch";
import { runSerialized } from "../serializer";
import type { BuiltStatement } from "./common";

/**
 * A move may carry the row's earlier `modified` (and a card its earlier
 * `source_id`): an undo that puts rows back writes them as they were, so the
 * file reads the same as before the move.
 */
export interface TreeMoveBatch {
  topics: Array<{ id: string; parentId: string | null; sortOrder: number; modified?: number }>;
  items: Array<{
    id: string;
    parentId: string | null;
    sourceId?: string | null;
    modified?: number;
  }>;
}

export function treeMoveStatements(batch: TreeMoveBatch, now: number): BuiltStatement[] {
  return [
    ...batch.topics.map((t) => ({
      sql: "UPDATE topics SET parent_id = $1, sort_order = $2, modified = $3 WHERE id = $4",
      params: [t.parentId, t.sortOrder, t.modified ?? now, t.id],
    })),
    ...batch.items.map((i) =>
      i.sourceId === undefined
        ? {
            sql: "UPDATE items SET parent_id = $1, source_id = (SELECT source_id FROM topics WHERE id = $2), modified = $3 WHERE id = $4",
            params: [i.parentId, i.parentId, i.modified ?? now, i.id],
          }
        : {
            sql: "UPDATE items SET parent_id = $1, source_id = $2, modified = $3 WHERE id = $4",
            params: [i.parentId, i.sourceId, i.modified ?? now, i.id],
          },
    ),
  ];
}

/** Either every move lands or none; an empty batch writes nothing. */
export async function applyTreeMoves(batch: TreeMoveBatch): Promise<void> {
  const statements = treeMoveStatements(batch, Date.now());
  if (statements.length === 0) return;
  await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
}
