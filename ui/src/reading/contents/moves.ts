// Moves in the Contents tree. Every move is re-checked on rows read just
// before it is written (the moved rows, the destination's children, the
// ancestors as stored now), refused with a message when they no longer allow
// it, written as one atomic batch, and pushed onto the undo stack with an
// undo that puts every row back exactly as it was (parent, order, source and
// modified time), so the file reads as before the move.

import { undoStack } from "../../shell/undoStack";
import { getItemsByIds, type ItemRow } from "../../storage/repositories/items";
import {
  getTopicTreeRows,
  listAncestorIds,
  type TopicTreeRow,
} from "../../storage/repositories/topics";
import { applyTreeMoves, type TreeMoveBatch } from "../../storage/repositories/treeMoves";
import { extractLabel } from "../frame/extractLabel";
import {
  type DropPlacement,
  largestOrder,
  neighboursOf,
  ordersBetween,
  sortOrderForDrop,
  spreadSortOrders,
} from "./ordering";
import {
  cardDestination,
  destinationOrder,
  nextTopLevelOrders,
  PreflightRefusal,
  refuse,
} from "./preflight";
import type { NodeRef } from "./reveal";

export const moveTexts = {
  targetChanged: "The drop target changed before the move could be verified.",
  tied: "The requested position is tied or otherwise ambiguous.",
  groupTied: "The requested group position is tied or otherwise ambiguous.",
  noSpace: "The destination has no safe numeric ordering space.",
  groupFailed: "The group move could not be saved.",
  moveFailed: "The move could not be saved.",
  rowsChanged: "The moved rows changed before the move could be verified.",
} as const;

/** What a move changed: the parents to reload (null = top level) and the rows to reveal. */
export interface MoveOutcome {
  parents: Array<string | null>;
  reveal: NodeRef[];
}

type Labelled = { title?: string | null; content?: string | null; locator?: string | null };
const label40 = (topic: Labelled) => extractLabel(topic).slice(0, 40);
const plural = (n: number) => `${n} item${n === 1 ? "" : "s"}`;
const topicRefs = (rows: ReadonlyArray<{ id: string }>) =>
  rows.map((r) => ({ kind: "topic" as const, id: r.id }));

/** The earlier place of each moved row, written back by the undo. */
function restoreBatch(topics: readonly TopicTreeRow[], cards: readonly ItemRow[]): TreeMoveBatch {
  return {
    topics: topics.map((t) => ({
      id: t.id,
      parentId: t.parent_id,
      sortOrder: t.sort_order,
      modified: t.modified,
    })),
    items: cards.map((c) => ({
      id: c.id,
      parentId: c.parent_id,
      sourceId: c.source_id,
      modified: c.modified,
    })),
  };
}

/** Thrown after a refusal was shown; ends the move with nothing written. */
class Refused extends Error {}

function refused(message: string): never {
  refuse(message);
  throw new Refused(message);
}

/** The rows as stored now, in the order asked; refuses when one is gone. */
async function freshTopics(rows: readonly TopicTreeRow[]): Promise<TopicTreeRow[]> {
  const byId = new Map((await getTopicTreeRows(rows.map((r) => r.id))).map((r) => [r.id, r]));
  return rows.map((r) => byId.get(r.id) ?? refused(moveTexts.rowsChanged));
}

async function freshCards(rows: readonly ItemRow[]): Promise<ItemRow[]> {
  if (rows.length === 0) return [];
  const byId = new Map((await getItemsByIds(rows.map((r) => r.id))).map((r) => [r.id, r]));
  return rows.map((r) => byId.get(r.id) ?? refused(moveTexts.rowsChanged));
}

/** `id` and every ancestor of it as stored now; empty for the top level. */
async function chainOf(id: string | null): Promise<string[]> {
  return id === null ? [] : [id, ...(await listAncestorIds(id))];
}

async function write(
  batch: TreeMoveBatch,
  before: TreeMoveBatch,
  label: string,
  outcome: MoveOutcome,
): Promise<MoveOutcome> {
  try {
    await applyTreeMoves(batch);
  } catch (error) {
    console.warn("[storage] a tree move failed", error);
    const many = batch.topics.length + batch.items.length > 1;
    refused(many ? moveTexts.groupFailed : moveTexts.moveFailed);
  }
  undoStack.push({ label, undo: () => applyTreeMoves(before) });
  return outcome;
}

async function guarded(run: () => Promise<MoveOutcome | null>): Promise<MoveOutcome | null> {
  try {
    return await run();
  } catch (error) {
    if (error instanceof Refused || error instanceof PreflightRefusal) return null;
    throw error;
  }
}

/** One topic dropped before, inside or after another. */
export function moveTopicOnto(
  draggedRow: TopicTreeRow,
  target: TopicTreeRow,
  placement: DropPlacement,
): Promise<MoveOutcome | null> {
  return guarded(async () => {
    const parentId = placement === "inside" ? target.id : target.parent_id;
    const siblings = await destinationOrder(parentId);
    let onto = target;
    if (placement !== "inside") {
      onto = siblings.find((s) => s.id === target.id) ?? refused(moveTexts.targetChanged);
    }
    const [dragged] = await freshTopics([draggedRow]);
    const above = await chainOf(parentId);
    const result = sortOrderForDrop(dragged as TopicTreeRow, onto, placement, {
      siblingsOf: () => siblings,
      isAncestorOf: (a) => above.includes(a),
    });
    if (!result) refused(moveTexts.tied);
    const d = dragged as TopicTreeRow;
    if (result.parentId === d.parent_id && result.sortOrder === d.sort_order) return null;
    return write(
      { topics: [{ id: d.id, parentId: result.parentId, sortOrder: result.sortOrder }], items: [] },
      restoreBatch([d], []),
      `Move “${label40(d)}”`,
      { parents: [d.parent_id, result.parentId], reveal: topicRefs([d]) },
    );
  });
}

/** A card dropped on a topic (never its current parent). */
export function moveCardOnto(cardRow: ItemRow, target: TopicTreeRow): Promise<MoveOutcome | null> {
  return guarded(async () => {
    if (cardRow.parent_id === target.id) return null;
    await cardDestination(target.id);
    const [card] = (await freshCards([cardRow])) as [ItemRow];
    if (card.parent_id === target.id) return null;
    return write(
      { topics: [], items: [{ id: card.id, parentId: target.id }] },
      // A card that had no parent stays where it was moved.
      card.parent_id === null ? { topics: [], items: [] } : restoreBatch([], [card]),
      "Move card",
      { parents: [card.parent_id, target.id], reveal: [{ kind: "item", id: card.id }] },
    );
  });
}

/** Topics (one or a group) moved after every topic of the top level. */
export function moveTopicsToTopLevel(
  rows: readonly TopicTreeRow[],
  group: boolean,
): Promise<MoveOutcome | null> {
  return guarded(async () => {
    const moving = (await freshTopics(rows)).filter((t) => t.parent_id !== null);
    if (moving.length === 0) return null;
    const orders = await nextTopLevelOrders(moving.length);
    if (!orders) return null;
    const label = group
      ? `Move ${plural(moving.length)} to top level`
      : `Move “${label40(moving[0] as TopicTreeRow)}” to top level`;
    return write(
      {
        topics: moving.map((t, i) => ({
          id: t.id,
          parentId: null,
          sortOrder: orders[i] as number,
        })),
        items: [],
      },
      restoreBatch(moving, []),
      label,
      { parents: [null, ...new Set(moving.map((t) => t.parent_id))], reveal: topicRefs(moving) },
    );
  });
}

/**
 * A group dropped on a topic. `topics` and `cards` are the top-most selected
 * rows (none under another selected row).
 */
export function moveGroupOnto(
  topics: readonly TopicTreeRow[],
  cards: readonly ItemRow[],
  target: TopicTreeRow,
  placement: DropPlacement,
): Promise<MoveOutcome | null> {
  return guarded(async () => {
    if (placement === "inside") return moveGroupInside(topics, cards, target);
    const parentId = target.parent_id;
    const siblings = await destinationOrder(parentId);
    if (!siblings.some((s) => s.id === target.id)) refused(moveTexts.targetChanged);
    const above = await chainOf(parentId);
    const moving = (await freshTopics(topics.filter((t) => t.id !== target.id))).filter(
      (t) => !above.includes(t.id),
    );
    if (moving.length === 0) return null;
    const movingIds = new Set(moving.map((t) => t.id));
    const around = neighboursOf(
      siblings.filter((s) => !movingIds.has(s.id)),
      target.id,
      placement,
    );
    const orders = around ? ordersBetween(around.lower, around.upper, moving.length) : null;
    if (!orders) refused(moveTexts.groupTied);
    return write(
      {
        topics: moving.map((t, i) => ({ id: t.id, parentId, sortOrder: orders[i] as number })),
        items: [],
      },
      restoreBatch(moving, []),
      `Move ${plural(moving.length)}`,
      {
        parents: [parentId, ...new Set(moving.map((t) => t.parent_id))],
        reveal: topicRefs(moving),
      },
    );
  });
}

async function moveGroupInside(
  topicRows: readonly TopicTreeRow[],
  cardRows: readonly ItemRow[],
  target: TopicTreeRow,
): Promise<MoveOutcome | null> {
  const { topics: children } = await cardDestination(target.id);
  const above = await chainOf(target.id);
  const topics = (await freshTopics(topicRows)).filter(
    (t) => !above.includes(t.id) && t.parent_id !== target.id,
  );
  const cards = (await freshCards(cardRows)).filter((c) => c.parent_id !== target.id);
  if (topics.length + cards.length === 0) return null;
  let orders: number[] = [];
  if (topics.length > 0) {
    const max = largestOrder(children);
    orders =
      (Number.isFinite(max) ? spreadSortOrders(max, undefined, topics.length) : null) ??
      refused(moveTexts.noSpace);
  }
  return write(
    {
      topics: topics.map((t, i) => ({
        id: t.id,
        parentId: target.id,
        sortOrder: orders[i] as number,
      })),
      items: cards.map((c) => ({ id: c.id, parentId: target.id })),
    },
    restoreBatch(
      topics,
      cards.filter((c) => c.parent_id !== null),
    ),
    `Move ${plural(topics.length + cards.length)}`,
    {
      parents: [
        target.id,
        ...new Set([...topics.map((t) => t.parent_id), ...cards.map((c) => c.parent_id)]),
      ],
      reveal: [...topicRefs(topics), ...cards.map((c) => ({ kind: "item" as const, id: c.id }))],
    },
  );
}
