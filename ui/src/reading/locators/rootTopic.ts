// Finds or creates the root topic of a source: the topic that holds the
// source's reading position and under which its extracts hang. One request
// per source runs at a time, so two readers opening together make one root.

import type { SourceRow } from "../../storage/repositories/sources";
import {
  insertTopic,
  insertTopics,
  listRootTopics,
  listRootTopicsOf,
  type NewTopic,
  reparentUnderRootTopic,
  reparentUnderRootTopics,
  type TopicRow,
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
  const root = await insertTopic(newRootTopic(source, locator, options.parentId, sortOrder));
  await reparentUnderRootTopic(source.id, root.id);
  return root;
}

/** The new root topic of a source: under `parentId` (else the top level), due now. */
function newRootTopic(
  source: SourceRow,
  locator: string,
  parentId: string | undefined,
  sortOrder: number | undefined,
): NewTopic {
  return {
    source_id: source.id,
    parent_id: parentId ?? null,
    title: source.title,
    locator,
    priority: 0.5,
    due: Date.now(),
    sort_order: sortOrder,
  };
}

export interface RootRequest {
  source: SourceRow;
  descriptor: Pick<ReaderDescriptor, "rootLocator">;
  parentId?: string;
  sortOrder?: number;
}

/**
 * The root topics of many new sources at once (a folder import), with a
 * handful of statements for all of them instead of several per source: each
 * answer is the source's root as `ensureRootTopic` would give it, or null
 * when its reader gives no root locator. A failure fails every request.
 */
export async function ensureRootTopics(
  requests: readonly RootRequest[],
): Promise<(TopicTreeRow | TopicRow | null)[]> {
  const existing = await listRootTopicsOf(requests.map((r) => r.source.id));
  const answers: (TopicTreeRow | TopicRow | null)[] = requests.map(
    (r) => pickRootTopic(existing.filter((t) => t.source_id === r.source.id)) ?? null,
  );
  const made: Array<{ at: number; topic: NewTopic }> = [];
  requests.forEach((r, at) => {
    if (answers[at]) return;
    const locator = r.descriptor.rootLocator(r.source);
    if (locator) made.push({ at, topic: newRootTopic(r.source, locator, r.parentId, r.sortOrder) });
  });
  const roots = await insertTopics(made.map((m) => m.topic));
  roots.forEach((root, i) => {
    answers[(made[i] as { at: number }).at] = root;
  });
  await reparentUnderRootTopics(roots.map((root) => [root.source_id as string, root.id]));
  return answers;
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
