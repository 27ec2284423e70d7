// A card's place inside its source, for a reader asked to open at the card
// (the review session's "Review the concept" and "↗ source").

import { getItem } from "../../storage/repositories/items";
import type { CardPlace, NavTarget } from "./readerTypes";

/** The card's id and locator when it belongs to the source; null otherwise or when unreadable. */
export async function cardPlaceIn(sourceId: string, cardId: string): Promise<CardPlace | null> {
  const item = await getItem(cardId).catch(() => null);
  if (!item || item.source_id !== sourceId) return null;
  return { id: item.id, locator: item.locator ?? null };
}

/** The locator a jump goes to: the card's when it has one, else the extract's. */
export function navPlaceLocator(target: NavTarget | null | undefined): string | null {
  if (!target) return null;
  return target.card?.locator ?? target.extract.locator ?? null;
}
