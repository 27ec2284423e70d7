// The chain of parents above a topic inside its source, read one row at a
// time (chains are short) and ordered from the top down.

import { dbSelect } from "../../storage/connection";
import { TOPIC_TREE_COLUMNS } from "../../storage/repositories/common";
import type { TopicTreeRow } from "../../storage/repositories/topics";

function readTreeTopic(id: string): Promise<TopicTreeRow | null> {
  return dbSelect<TopicTreeRow>(`SELECT ${TOPIC_TREE_COLUMNS} FROM topics WHERE id = $1`, [
    id,
  ]).then((rows) => rows[0] ?? null);
}

/**
 * Follows `parent_id` upward from the topic, stopping at the root, at a topic
 * already seen (a cycle), at a missing topic or at a topic of another source.
 */
export async function loadAncestorChain(
  topic: Pick<TopicTreeRow, "id" | "parent_id">,
  rootId: string | null,
  sourceId: string,
): Promise<TopicTreeRow[]> {
  const chain: TopicTreeRow[] = [];
  const seen = new Set<string>([topic.id]);
  let nextId = topic.parent_id;
  while (nextId && nextId !== rootId && !seen.has(nextId)) {
    seen.add(nextId);
    const parent = await readTreeTopic(nextId);
    if (!parent || parent.source_id !== sourceId) break;
    chain.push(parent);
    nextId = parent.parent_id;
  }
  return chain.reverse();
}
