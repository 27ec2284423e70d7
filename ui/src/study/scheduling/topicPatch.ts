// A partial change of a topic's schedule and the one UPDATE that writes it.

import type { AtomicStatement } from "../../storage/atomicBatch";

export type TopicState = "active" | "suspended" | "done";

/** A partial change of a topic's schedule; `position` asks for an exact 1-based queue place. */
export interface TopicSchedulePatch {
  priority?: number;
  a_factor?: number;
  interval?: number;
  due?: number;
  state?: TopicState;
  position?: number;
}

const SCHEDULE_COLUMNS = ["priority", "a_factor", "interval", "due", "state"] as const;

/** One UPDATE of the fields present (in column order), always `modified`, the id last. */
export function topicScheduleStatement(
  id: string,
  patch: TopicSchedulePatch,
  now: number,
): AtomicStatement {
  const sets: string[] = [];
  const params: unknown[] = [];
  for (const column of SCHEDULE_COLUMNS) {
    const value = patch[column];
    if (value === undefined) continue;
    params.push(value);
    sets.push(`${column} = $${params.length}`);
  }
  params.push(now);
  sets.push(`modified = $${params.length}`);
  params.push(id);
  return { sql: `UPDATE topics SET ${sets.join(", ")} WHERE id = $${params.length}`, params };
}
