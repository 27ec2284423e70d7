// A source row is only visible to the learner through its root topic. When a
// step after the insert fails (root topic, placement, tags), the row would
// stay behind unseen, so it is deleted again before the failure is reported.

import type { ReaderDescriptor } from "../../reading/frame/readerTypes";
import type { EnsureRootOptions } from "../../reading/locators/rootTopic";
import { ensureRootTopic } from "../../reading/locators/rootTopic";
import { deleteSource } from "../../storage/cascadeDelete";
import type { SourceRow } from "../../storage/repositories/sources";

/** Runs the steps that follow a source's insert; on a failure the source goes and the failure is rethrown. */
export async function finishOrDiscard<T>(source: SourceRow, steps: () => Promise<T>): Promise<T> {
  try {
    return await steps();
  } catch (error) {
    try {
      await deleteSource(source.id);
    } catch (cleanup) {
      console.warn(`[storage] could not remove the unfinished source ${source.id}`, cleanup);
    }
    throw error;
  }
}

export interface RootSteps {
  options?: EnsureRootOptions;
  /** The failure text when no root topic can be made. */
  noRootText?: string;
  /** What follows once the root exists (placement, tags). */
  afterRoot?: (rootId: string) => Promise<void>;
}

/** Gives the new source its root topic and runs what follows, or removes the source again. */
export function ensureRootOrDiscard(
  source: SourceRow,
  descriptor: ReaderDescriptor,
  steps: RootSteps = {},
): Promise<void> {
  return finishOrDiscard(source, async () => {
    const root = await ensureRootTopic(source, descriptor, steps.options);
    if (!root) {
      throw new Error(
        steps.noRootText ?? `Could not create a study entry for ${descriptor.label}.`,
      );
    }
    await steps.afterRoot?.(root.id);
  });
}
