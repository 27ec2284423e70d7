// Writes of the article reader that must hold together: a batch of new
// topics checked before anything is written, and the revisions of the
// article file, which land one after another in the order they were made.

import { insertTopics, type NewTopic, type TopicRow } from "../../storage/repositories/topics";

/**
 * Inserts the topics, or answers null without writing when a sort order is
 * not finite, two topics of one parent share one, or a parent outside the
 * batch (null included) fails the destination check.
 */
export async function writePreflightedArticleTopicBatch(
  topics: NewTopic[],
  preflight: (parentId: string | null) => boolean | Promise<boolean>,
  insert: (topics: NewTopic[]) => Promise<TopicRow[]> = insertTopics,
): Promise<TopicRow[] | null> {
  const inBatch = new Set(topics.map((t) => t.id).filter((id): id is string => !!id));
  const seen = new Set<string>();
  for (const t of topics) {
    const order = t.sort_order;
    if (typeof order !== "number" || !Number.isFinite(order)) return null;
    const key = JSON.stringify([t.parent_id ?? null, order]);
    if (seen.has(key)) return null;
    seen.add(key);
  }
  const outside = new Set<string | null>();
  for (const t of topics) {
    const parent = t.parent_id ?? null;
    if (parent === null || !inBatch.has(parent)) outside.add(parent);
  }
  for (const parent of outside) {
    let ok: boolean;
    try {
      ok = await preflight(parent);
    } catch {
      ok = false;
    }
    if (!ok) return null;
  }
  return insert(topics);
}

/**
 * Saves one revision after the previous one has settled (its failure does
 * not stop this one) and hands the save's result to `after`.
 */
export function queueArticleRevision<T>(
  previous: Promise<unknown>,
  html: string,
  save: (html: string) => Promise<T>,
  after: (result: T) => void | Promise<void>,
): Promise<void> {
  return previous
    .catch(() => undefined)
    .then(() => save(html))
    .then(after);
}

/** The Markdown reader's topic batches pass the same checks. */
export const writePreflightedMarkdownTopicBatch = writePreflightedArticleTopicBatch;
