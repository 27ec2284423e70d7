// Exact placement of a topic in the active priority queue (priority desc, due
// asc, id asc). A move between two distinct priorities takes their midpoint;
// a move into a tie (or against a bound) re-spaces the tied block by tiny
// steps inside the band, so that every topic keeps a distinct priority.

import type { AtomicStatement } from "../../storage/atomicBatch";
import { clampPriority, priorityBandBounds } from "./priority";
import { type TopicSchedulePatch, topicScheduleStatement } from "./topicPatch";

export interface QueueTopic {
  id: string;
  priority: number;
  due: number;
}

export interface QueuePositionPlan {
  assignments: { id: string; priority: number }[];
  statements: AtomicStatement[];
  priority: number;
  position: number;
  beforeId: string | null;
  afterId: string | null;
}

const TIE_SPACING = 0.0005;

/** The active queue order; ids compare as plain text. */
export function compareQueueOrder(a: QueueTopic, b: QueueTopic): number {
  if (a.priority !== b.priority) return b.priority - a.priority;
  if (a.due !== b.due) return a.due - b.due;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

function midpoint(before: QueueTopic | undefined, after: QueueTopic | undefined): number | null {
  const b = before ? clampPriority(before.priority) : null;
  const a = after ? clampPriority(after.priority) : null;
  if (b === null && a === null) return null;
  if (b === null) return (a as number) < 1 ? (1 + (a as number)) / 2 : null;
  if (a === null) return b > 0 ? b / 2 : null;
  return b > a ? (b + a) / 2 : null;
}

/** Re-spaces the tie block around the mover (inserted at index `at` of `others` with priority h). */
function respaceTie(
  others: QueueTopic[],
  mover: QueueTopic,
  at: number,
  h: number,
): { id: string; priority: number }[] {
  const line = [...others.slice(0, at), { ...mover, priority: h }, ...others.slice(at)];
  let first = at;
  while (first > 0 && (line[first - 1] as QueueTopic).priority === h) first--;
  let last = at;
  while (last < line.length - 1 && (line[last + 1] as QueueTopic).priority === h) last++;
  const block = line.slice(first, last + 1);
  if (block.length === 1) return [{ id: mover.id, priority: clampPriority(h) }];
  const [bandMin, bandMax] = priorityBandBounds(h);
  const upper = Math.min(bandMax, line[first - 1]?.priority ?? 1);
  const lower = Math.max(bandMin, line[last + 1]?.priority ?? 0);
  const top = h + Math.min(TIE_SPACING, Math.max(0, upper - h) / 2);
  const bottom = h - Math.min(TIE_SPACING, Math.max(0, h - lower) / 2);
  if (!(top > bottom)) {
    throw new Error("This priority block is too tightly packed for an exact queue-position move.");
  }
  const step = (top - bottom) / (block.length - 1);
  const values = block.map((_, k) => (k === block.length - 1 ? bottom : top - k * step));
  for (let k = 1; k < values.length; k++) {
    if (!((values[k - 1] as number) > (values[k] as number))) {
      throw new Error("This priority block has too many ties for an exact queue-position move.");
    }
  }
  return block.map((topic, k) => ({ id: topic.id, priority: values[k] as number }));
}

/**
 * Plans the priorities that put topic `id` at 1-based place `position` of the
 * active queue, and the statements that write them (the mover's also carries
 * the patch's A-Factor, interval and due).
 */
export function planQueuePositionMove(
  activeTopics: readonly QueueTopic[],
  id: string,
  position: number,
  patch: Omit<TopicSchedulePatch, "position" | "state" | "priority">,
  now: number,
): QueuePositionPlan {
  const sorted = [...activeTopics].sort(compareQueueOrder);
  const mover = sorted.find((topic) => topic.id === id);
  if (!mover) throw new Error("The topic is not in the active priority queue.");
  const others = sorted.filter((topic) => topic.id !== id);
  const target = Math.min(others.length + 1, Math.max(1, Math.round(position)));
  const before = others[target - 2];
  const after = others[target - 1];

  const mid = midpoint(before, after);
  let assignments: { id: string; priority: number }[];
  if (mid !== null) assignments = [{ id, priority: mid }];
  else if (!before && !after) assignments = [{ id, priority: clampPriority(mover.priority) }];
  else {
    const h = clampPriority(((before ?? after) as QueueTopic).priority);
    assignments = respaceTie(others, mover, target - 1, h);
  }

  const assigned = new Map(assignments.map((a) => [a.id, a.priority]));
  const reordered = sorted
    .map((topic) => ({ ...topic, priority: assigned.get(topic.id) ?? topic.priority }))
    .sort(compareQueueOrder);
  const place = reordered.findIndex((topic) => topic.id === id) + 1;
  if (place !== target) throw new Error(`Unable to place this topic at queue position ${target}.`);

  const priority = assigned.get(id) as number;
  const statements: AtomicStatement[] = assignments
    .filter((a) => a.id !== id)
    .map((a) => ({
      sql: "UPDATE topics SET priority = $1, modified = $2 WHERE id = $3",
      params: [a.priority, now, a.id],
    }));
  statements.push(
    topicScheduleStatement(
      id,
      { priority, a_factor: patch.a_factor, interval: patch.interval, due: patch.due },
      now,
    ),
  );
  return {
    assignments,
    statements,
    priority,
    position: target,
    beforeId: reordered[target - 2]?.id ?? null,
    afterId: reordered[target]?.id ?? null,
  };
}

/** The same plan for the dialog's preview, without statements. */
export function previewQueuePositionMove(
  activeTopics: readonly QueueTopic[],
  id: string,
  position: number,
): Omit<QueuePositionPlan, "statements"> {
  const { statements: _unused, ...plan } = planQueuePositionMove(
    activeTopics,
    id,
    position,
    { a_factor: 1.1 },
    0,
  );
  return plan;
}
