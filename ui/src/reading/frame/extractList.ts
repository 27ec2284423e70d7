// The frame's list of extracts: the loaded window with the topics the reader
// must always see put in front, and the tree shape the side panel draws.

import type { ReaderTopic } from "./readerTypes";

/**
 * The window's rows with root, ancestors and initial topic in front, in that
 * order, when the window lacks them (nulls skipped, each id once).
 */
export function mergeExtractList(
  windowRows: readonly ReaderTopic[],
  front: ReadonlyArray<ReaderTopic | null | undefined>,
): ReaderTopic[] {
  const inWindow = new Set(windowRows.map((t) => t.id));
  const added = new Set<string>();
  const head: ReaderTopic[] = [];
  for (const topic of front) {
    if (!topic || inWindow.has(topic.id) || added.has(topic.id)) continue;
    added.add(topic.id);
    head.push(topic);
  }
  return [...head, ...windowRows];
}

/** Topics grouped by `parent_id` (null for parentless ones), in list order. */
export function childrenByParent(
  topics: readonly ReaderTopic[],
): Map<string | null, ReaderTopic[]> {
  const out = new Map<string | null, ReaderTopic[]>();
  for (const topic of topics) {
    const key = topic.parent_id ?? null;
    const list = out.get(key);
    if (list) list.push(topic);
    else out.set(key, [topic]);
  }
  return out;
}

/** Ids of every topic of the list below the given one (not itself). */
export function loadedDescendantIds(topics: readonly ReaderTopic[], id: string): string[] {
  const byParent = childrenByParent(topics);
  const out: string[] = [];
  const seen = new Set<string>([id]);
  const stack = [id];
  while (stack.length > 0) {
    const parent = stack.pop() as string;
    for (const child of byParent.get(parent) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      out.push(child.id);
      stack.push(child.id);
    }
  }
  return out;
}

/** Merges changed fields of one topic into a list. */
export function patchTopicList(
  topics: readonly ReaderTopic[],
  patch: Partial<ReaderTopic> & { id: string },
): ReaderTopic[] {
  return topics.map((t) => (t.id === patch.id ? { ...t, ...patch } : t));
}
