// Moves of topics and cards in the tree, applied as one all-or-nothing batch.

import { runAtomicBatch } from "../atomicBatch";
import { runSerialized } from "../serializer";
import type { BuiltStatement } from "./common";

export interface TreeMoveBatch {
  topics: Array<{ id: string; parentId: string | null; sortOrder: number }>;
  items: Array<{ id: string; parentId: string | null }>;
}

export function treeMoveStatements(batch: TreeMoveBatch, now: number): BuiltStatement[] {
  return [
    ...batch.topics.map((t) => ({
      sql: "UPDATE topics SET parent_id = $1, sort_order = $2, modified = $3 WHERE id = $4",
      params: [t.parentId, t.sortOrder, now, t.id],
    })),
    ...batch.items.map((i) => ({
      sql: "UPDATE items SET parent_id = $1, source_id = (SELECT source_id FROM topics WHERE id = $2), modified = $3 WHERE id = $4",
      params: [i.parentId, i.parentId, now, i.id],
    })),
  ];
}

/** Either every move lands or none; an empty batch writes nothing. */
export async function applyTreeMoves(batch: TreeMoveBatch): Promise<void> {
  const statements = treeMoveStatements(batch, Date.now());
  if (statements.length === 0) return;
  await runSerialized(() => runAtomicBatch(statements, { requireAtomic: true }));
}
