// Moving topics and whole sources into a deck (the default deck stores NULL).

import { dbExecute } from "../../storage/connection";
import { runSerialized } from "../../storage/serializer";
import { deckIdForStorage } from "./deckStorage";

const MOVE_CHUNK = 400;

export async function moveTopicsToDeck(topicIds: readonly string[], deckId: string | null) {
  if (topicIds.length === 0) return;
  const stored = await deckIdForStorage(deckId);
  await runSerialized(async () => {
    const now = Date.now();
    for (let i = 0; i < topicIds.length; i += MOVE_CHUNK) {
      const part = topicIds.slice(i, i + MOVE_CHUNK);
      const list = part.map((_, k) => `$${k + 3}`).join(",");
      await dbExecute(`UPDATE topics SET deck_id = $1, modified = $2 WHERE id IN (${list})`, [
        stored,
        now,
        ...part,
      ]);
    }
  });
}

/** All cards, then all topics of the source join the deck. */
export async function moveSourceToDeck(sourceId: string, deckId: string | null) {
  const stored = await deckIdForStorage(deckId);
  await runSerialized(async () => {
    const now = Date.now();
    for (const table of ["items", "topics"]) {
      await dbExecute(`UPDATE ${table} SET deck_id = $1, modified = $2 WHERE source_id = $3`, [
        stored,
        now,
        sourceId,
      ]);
    }
  });
}
