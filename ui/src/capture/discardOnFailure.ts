// A source row is only visible to the learner through its root topic. When a
// step after the insert fails (root topic, placement, tags), the row would
// stay behind unseen, so it is deleted again before the failure is reported.

import { deleteSource } from "../storage/cascadeDelete";
import type { SourceRow } from "../storage/repositories/sources";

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
