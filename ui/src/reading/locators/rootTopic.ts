// Finds or creates the root topic of a source: the topic that holds the
// source's reading position and under which its extracts hang. One request
// per source runs at a time, so two readers opening together make one root.

import type { SourceRow } from "../../storage/repositories/sources";
import {
  insertTopic,
  listRootTopics,
  reparentUnderRootTopic,
  type TopicTreeRow,
} from "../../storage/repositories/topics";
import type { ReaderDescriptor } from "../frame/readerTypes";
import { isFiniteNumber } from "./rootLocator";

export interface EnsureRootOptions {
  /** The `sort_order` for a new root; null, a failure or a non-finite answer creates nothing. */
  resolveCreateSortOrder?: () => number | null | Promise<number | null>;
  /** The topic a new root is placed under (an imported folder's); the top level when absent. */
  parentId?: string;
}

const pending = new Map<string, Promise<TopicTreeRow | null>>();

/** Of several roots (an old collection), the oldest; equal times go to the smaller id. */
export function pickRootTopic<T extends { id: string; created: number }>(roots: T[]): T | null {
  let best: T | null = null;
  for (const root of roots) {
    if (
      best === null ||
      root.created < best.created ||
      (root.created === best.created && root.id < best.id)
    ) {
      best = root;
    }
  }
  return best;
}

async function resolveRoot(
  source: SourceRow,
  descriptor: Pick<ReaderDescriptor, "rootLocator"> | null | undefined,
  options: EnsureRootOptions,
): Promise<TopicTreeRow | null> {
  const locator = descriptor?.rootLocator(source) ?? null;
  if (!locator) return null;
  const existing = pickRootTopic(await listRootTopics(source.id));
  if (existing) return existing;
  let sortOrder: number | undefined;
  if (options.resolveCreateSortOrder) {
    const resolved = await options.resolveCreateSortOrder();
    if (!isFiniteNumber(resolved)) return null;
    sortOrder = resolved;
  }
  const root = await insertTopic({
    source_id: source.id,
    parent_id: options.parentId ?? null,
    title: source.title,
    locator,
    priority: 0.5,
    due: Date.now(),
    sort_order: sortOrder,
  });
  await reparentUnderRootTopic(source.id, root.id);
  return root;
}

/** The source's root topic, created when missing; null (never a throw) when none can be placed. */
export function ensureRootTopic(
  source: SourceRow,
  descriptor: Pick<ReaderDescriptor, "rootLocator"> | null | undefined,
  options: EnsureRootOptions = {},
): Promise<TopicTreeRow | null> {
  const running = pending.get(source.id);
  if (running) return running;
  const request = resolveRoot(source, descriptor, options)
    .catch((error: unknown) => {
      console.warn(`[storage] root topic of source ${source.id} could not be resolved`, error);
      return null;
    })
    .finally(() => pending.delete(source.id));
  pending.set(source.id, request);
  return request;
}
