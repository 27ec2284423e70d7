// Defaults the storage layer gives new rows: a topic's A-Factor drawn around
// the configured base, and the first due time of a new card.

import { getSetting } from "../../storage/settings";
import { aFactorFromRandom } from "./algorithmA";
import { NEW_CARD_DELAY_SETTING, newCardDue } from "./newCardDelay";

/** base + (r - 0.5) x spread with r uniform in 0..1, held to the A-Factor bounds. */
export function newTopicAFactor(): number {
  return aFactorFromRandom(Math.random());
}

/** The due time of a card made now, by the stored new-card delay. */
export async function initialNewCardDue(now: number): Promise<number> {
  return newCardDue(now, await getSetting(NEW_CARD_DELAY_SETTING));
}
