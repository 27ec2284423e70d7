// Writes of a topic's schedule: the partial update of its scheduling columns,
// and the move to an exact place in the active priority queue.

import { runAtomicBatch } from "../../storage/atomicBatch";
import { dbExecute, dbSelect } from "../../storage/connection";
import { runSerialized } from "../../storage/serializer";
import { planQueuePositionMove, type QueueTopic } from "./queuePosition";
import { type TopicSchedulePatch, topicScheduleStatement } from "./topicPatch";

export type { TopicSchedulePatch };

/** Active topics beyond this many cannot be placed exactly. */
export const exactMoveTopicLimit = 5000;

export async function updateTopicSchedule(
  id: string,
  patch: TopicSchedulePatch,
  now = Date.now(),
): Promise<void> {
  const { sql, params } = topicScheduleStatement(id, patch, now);
  await dbExecute(sql, params);
}

export interface QueueMoveResult {
  priority: number | undefined;
  position: number | null;
  exact: true;
}

const ACTIVE_QUEUE_SQL =
  "SELECT id, priority, due FROM topics WHERE state = 'active' ORDER BY priority DESC, due ASC, id ASC LIMIT $1";

/**
 * Changes a topic's schedule; with a `position`, places it exactly at that
 * 1-based place of the active priority queue (re-spacing ties as needed) in
 * one atomic batch. The patch's state is not applied on the position path.
 */
export async function moveTopicInQueue(
  id: string,
  patch: TopicSchedulePatch,
  now = Date.now(),
): Promise<QueueMoveResult> {
  const { position, ...rest } = patch;
  if (position === undefined) {
    await updateTopicSchedule(id, rest, now);
    return { priority: rest.priority, position: null, exact: true };
  }
  return runSerialized(async () => {
    const rows = await dbSelect<QueueTopic>(ACTIVE_QUEUE_SQL, [exactMoveTopicLimit + 1]);
    if (rows.length > exactMoveTopicLimit) {
      throw new Error(
        `Exact queue-position moves are available for up to ${exactMoveTopicLimit.toLocaleString()} active topics. Use a named importance preset for larger queues.`,
      );
    }
    if (!rows.some((row) => row.id === id)) {
      throw new Error("This topic is no longer in the active priority queue. Nothing was changed.");
    }
    const { state: _ignored, ...schedule } = rest;
    const plan = planQueuePositionMove(rows, id, position, schedule, now);
    await runAtomicBatch(plan.statements, { requireAtomic: true });
    return { priority: plan.priority, position: plan.position, exact: true };
  });
}
