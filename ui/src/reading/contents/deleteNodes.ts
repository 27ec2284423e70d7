// Deleting rows of the Contents tree: what a delete would take, the delete
// itself with snapshots taken first, and the undo that writes the snapshots
// back. Several rows are deleted one by one after every snapshot was taken;
// when one fails, the ones already gone can still be restored.

import { showUndoToast, undoStack } from "../../shell/undoStack";
import {
  type DeleteImpact,
  type DeleteSnapshot,
  deleteItem,
  deleteTopic,
  getDeleteImpact,
  restoreDeleteSnapshot,
  snapshotItemDelete,
  snapshotTopicDelete,
} from "../../storage/cascadeDelete";
import { extractLabel } from "../frame/extractLabel";
import type { NodeRef } from "./reveal";

export interface DeleteTarget extends NodeRef {
  /** The row's label as the tree shows it. */
  label: string;
}

export async function impactOf(node: NodeRef): Promise<DeleteImpact> {
  if (node.kind === "item") return { sources: 0, topics: 0, cards: 1 };
  return getDeleteImpact(node.id);
}

export async function summedImpact(nodes: readonly NodeRef[]): Promise<DeleteImpact> {
  const all = await Promise.all(nodes.map(impactOf));
  return all.reduce(
    (sum, i) => ({
      sources: sum.sources + i.sources,
      topics: sum.topics + i.topics,
      cards: sum.cards + i.cards,
    }),
    { sources: 0, topics: 0, cards: 0 },
  );
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** "Will remove 1 source, 3 topics" (zero counts left out), or "Will remove nothing else". */
export function impactText(impact: DeleteImpact): string {
  const parts = [
    impact.sources > 0 ? counted(impact.sources, "source", "sources") : "",
    impact.topics > 0 ? counted(impact.topics, "topic", "topics") : "",
    impact.cards > 0 ? counted(impact.cards, "card", "cards") : "",
  ].filter((p) => p !== "");
  return `Will remove ${parts.length > 0 ? parts.join(", ") : "nothing else"}`;
}

export function deleteFailureMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message.trim() === "" ? "Delete failed" : `Delete blocked: ${message}`;
}

function snapshotOf(node: NodeRef): Promise<DeleteSnapshot> {
  return node.kind === "item" ? snapshotItemDelete(node.id) : snapshotTopicDelete(node.id);
}

function deleteOne(node: NodeRef): Promise<void> {
  return node.kind === "item" ? deleteItem(node.id) : deleteTopic(node.id);
}

export const deleteLabelOf = (topic: {
  title?: string | null;
  content?: string | null;
  locator?: string | null;
}) => extractLabel(topic);

/**
 * Deletes the nodes (already the top-most of a selection) and pushes the undo
 * entry; `afterUndo` runs once the rows are back. Answers the nodes deleted.
 */
export async function deleteNodes(
  nodes: readonly DeleteTarget[],
  afterUndo: (restored: NodeRef[]) => Promise<void>,
): Promise<{ deleted: NodeRef[]; failed: boolean }> {
  if (nodes.length === 0) return { deleted: [], failed: false };
  let snapshots: DeleteSnapshot[];
  try {
    snapshots = await Promise.all(nodes.map(snapshotOf));
  } catch (error) {
    showUndoToast(deleteFailureMessage(error));
    return { deleted: [], failed: true };
  }
  const deleted: Array<{ node: DeleteTarget; snapshot: DeleteSnapshot }> = [];
  let failure: unknown = null;
  for (const [i, node] of nodes.entries()) {
    try {
      await deleteOne(node);
      deleted.push({ node, snapshot: snapshots[i] as DeleteSnapshot });
    } catch (error) {
      failure = error;
      break;
    }
  }
  const restore = async () => {
    for (const { snapshot } of [...deleted].reverse()) await restoreDeleteSnapshot(snapshot);
    await afterUndo(deleted.map(({ node }) => ({ kind: node.kind, id: node.id })));
  };
  const gone = deleted.map(({ node }) => ({ kind: node.kind, id: node.id }));
  if (failure !== null) {
    if (deleted.length > 0) {
      undoStack.push({ label: `Restore ${deleted.length} deleted item(s)`, undo: restore });
    }
    showUndoToast(deleteFailureMessage(failure));
    return { deleted: gone, failed: true };
  }
  const only = nodes.length === 1 ? (nodes[0] as DeleteTarget) : null;
  const label = only
    ? only.kind === "item"
      ? "Delete card"
      : `Delete “${only.label}”`
    : `Delete ${nodes.length} selected item(s)`;
  undoStack.push({ label, undo: restore });
  return { deleted: gone, failed: false };
}
