// The destination checks Contents runs on freshly read rows just before a
// structural write, and the `StructuralPreflight` every reader opened from
// Contents receives. A refusal tells the learner why (a toast ending
// " Nothing was changed.") and writes nothing.

import { showUndoToast } from "../../shell/undoStack";
import { type ItemRow, listChildItemsPage } from "../../storage/repositories/items";
import {
  listChildTopicsPage,
  listTopLevelTopicsPage,
  type TopicTreeRow,
  topicExists,
  topLevelMaxSortOrder,
} from "../../storage/repositories/topics";
import type { StructuralPreflight } from "../frame/readerTypes";
import { nextSortOrder, spreadSortOrders } from "./ordering";

export const preflightTexts = {
  destinationGone: "The destination topic no longer exists.",
  tooManyTopics: "This destination has more topic children than Contents can safely order.",
  orderUnverified: "Contents could not verify the destination order.",
  cardDestinationGone: "The card destination no longer exists.",
  tooManyChildren: "This destination has more children than Contents can safely show.",
  cardUnverified: "Contents could not verify the card destination.",
  topicNotReady: "The reader topic destination is not ready yet.",
  cardUnattached: "Contents cannot verify an unattached card destination.",
  noOrderSpace: "This destination has no safe numeric ordering space.",
  noRootSpace: "The root destination has no safe numeric ordering space.",
} as const;

/** A refusal: the reason, then " Nothing was changed.". */
export function refuse(message: string): void {
  showUndoToast(`${message} Nothing was changed.`);
}

/** Thrown by the checks below after the refusal was shown. */
export class PreflightRefusal extends Error {
  constructor(readonly reason: string) {
    super(reason);
    this.name = "PreflightRefusal";
  }
}

function refused(reason: string): never {
  refuse(reason);
  throw new PreflightRefusal(reason);
}

/**
 * The child topics of a destination (null = top level) read now, in tree
 * order; refuses when the parent is gone, the page overflowed or the read failed.
 */
export async function destinationOrder(parentId: string | null): Promise<TopicTreeRow[]> {
  try {
    if (parentId !== null && !(await topicExists(parentId)))
      refused(preflightTexts.destinationGone);
    const page =
      parentId === null ? await listTopLevelTopicsPage() : await listChildTopicsPage(parentId);
    if (page.overflow) refused(preflightTexts.tooManyTopics);
    return page.rows;
  } catch (error) {
    if (error instanceof PreflightRefusal) throw error;
    refused(preflightTexts.orderUnverified);
  }
}

/** The child topics and cards of a card destination, read now. */
export async function cardDestination(
  parentId: string,
): Promise<{ topics: TopicTreeRow[]; cards: ItemRow[] }> {
  try {
    if (!(await topicExists(parentId))) refused(preflightTexts.cardDestinationGone);
    const [topics, cards] = await Promise.all([
      listChildTopicsPage(parentId),
      listChildItemsPage(parentId),
    ]);
    if (topics.overflow || cards.overflow) refused(preflightTexts.tooManyChildren);
    return { topics: topics.rows, cards: cards.rows };
  } catch (error) {
    if (error instanceof PreflightRefusal) throw error;
    refused(preflightTexts.cardUnverified);
  }
}

/** The next order under a parent, read now; null after a refusal. */
export async function nextSortOrderUnder(parentId: string): Promise<number | null> {
  try {
    const next = nextSortOrder(await destinationOrder(parentId));
    if (next === null) refuse(preflightTexts.noOrderSpace);
    return next;
  } catch {
    return null;
  }
}

/**
 * n orders after every top-level topic, read now (through the index, so a
 * top level of any size is fine); null after a refusal.
 */
export async function nextTopLevelOrders(n: number): Promise<number[] | null> {
  let max: number | null;
  try {
    max = await topLevelMaxSortOrder();
  } catch {
    refuse(preflightTexts.orderUnverified);
    return null;
  }
  const orders = spreadSortOrders(max ?? 0, undefined, n);
  if (orders === null) refuse(preflightTexts.noRootSpace);
  return orders;
}

/** The checks handed to readers opened from Contents. */
export const contentsPreflight: StructuralPreflight = {
  topic: async (parentId) => {
    if (parentId === null) {
      refuse(preflightTexts.topicNotReady);
      return false;
    }
    await destinationOrder(parentId);
    return true;
  },
  card: async (parentId) => {
    if (parentId === null) {
      refuse(preflightTexts.cardUnattached);
      return false;
    }
    await cardDestination(parentId);
    return true;
  },
  occlusion: () => true,
  rootTopicSortOrder: async () => (await nextTopLevelOrders(1))?.[0] ?? null,
};
