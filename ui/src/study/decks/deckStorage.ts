// Rows of the default deck store deck_id NULL; every write that assigns a
// deck goes through here.

import { defaultDeckId } from "./decks";

/** NULL for no deck or the default deck (given its id), else the id. */
export function deckIdForStorageWith(
  deckId: string | null | undefined,
  defaultId: string,
): string | null {
  return !deckId || deckId === defaultId ? null : deckId;
}

export async function deckIdForStorage(deckId: string | null | undefined): Promise<string | null> {
  if (!deckId) return null;
  return deckIdForStorageWith(deckId, await defaultDeckId());
}
