// Pure packers that spread many due rows over the coming study days under a
// daily capacity. They read and increment the day capacity maps in place (day
// offset -> rows already due that day; 0 = the current study day). Day 0 keeps
// the row due now; day d >= 1 is the start of the d-th study day ahead, stepped
// on the local calendar. A capacity of 0 or below (or not a number) leaves
// every row where it is: there is no day with room, so nothing is placed.

import { studyDayStartAfter } from "../scheduling/studyDay";

/** New due times for many rows; with `jitter` the writer adds a random offset within one day. */
export interface DueAssignment {
  due: number;
  ids: string[];
  jitter?: boolean;
}

export type DayCounts = Map<number, number>;

/** How far ahead Spread looks for days with room, past the first free day. */
const SPREAD_HORIZON_DAYS = 60;

function count(counts: DayCounts, day: number): number {
  return counts.get(day) ?? 0;
}

function bump(counts: DayCounts, day: number): void {
  counts.set(day, count(counts, day) + 1);
}

function positive(cap: number): boolean {
  return Number.isFinite(cap) && cap > 0;
}

/** The capacity rule of one packing run: the room left on a day, and taking one place. */
interface Capacity {
  free(day: number): number;
  take(day: number): void;
}

function singleCap(cap: number, counts: DayCounts): Capacity {
  return {
    free: (day) => cap - count(counts, day),
    take: (day) => bump(counts, day),
  };
}

function doubleCap(cap: number, newCap: number, counts: DayCounts, newCounts: DayCounts): Capacity {
  return {
    free: (day) => Math.min(cap - count(counts, day), newCap - count(newCounts, day)),
    take: (day) => {
      bump(counts, day);
      bump(newCounts, day);
    },
  };
}

/** Collects placed ids per day, in the order in which each day was first used. */
class Placement {
  private readonly days = new Map<number, string[]>();

  constructor(
    private readonly dayStart: number,
    private readonly now: number,
    private readonly jitterFrom: number,
  ) {}

  put(day: number, id: string): void {
    const list = this.days.get(day);
    if (list) list.push(id);
    else this.days.set(day, [id]);
  }

  assignments(): DueAssignment[] {
    const out: DueAssignment[] = [];
    for (const [day, ids] of this.days) {
      const due = day === 0 ? this.now : studyDayStartAfter(this.dayStart, day);
      out.push(day >= this.jitterFrom ? { due, ids, jitter: true } : { due, ids });
    }
    return out;
  }
}

const NO_JITTER = Number.POSITIVE_INFINITY;

function pack(ids: readonly string[], capacity: Capacity, dayStart: number, now: number) {
  const placement = new Placement(dayStart, now, NO_JITTER);
  let cursor = 0;
  for (const id of ids) {
    while (capacity.free(cursor) <= 0) cursor++;
    placement.put(cursor, id);
    capacity.take(cursor);
  }
  return placement.assignments();
}

function spread(
  ids: readonly string[],
  capacity: Capacity,
  dayStart: number,
  now: number,
  window: number,
  random: () => number,
): DueAssignment[] {
  const placement = new Placement(dayStart, now, 1);
  const width = Math.max(1, Math.trunc(Number.isFinite(window) ? window : 3));
  let next = 0;
  while (next < ids.length && capacity.free(0) > 0) {
    placement.put(0, ids[next] as string);
    capacity.take(0);
    next++;
  }
  let cursor = 1;
  for (; next < ids.length; next++) {
    while (capacity.free(cursor) <= 0) cursor++;
    const candidates: number[] = [];
    for (
      let day = cursor;
      day <= cursor + SPREAD_HORIZON_DAYS && candidates.length < width;
      day++
    ) {
      if (capacity.free(day) > 0) candidates.push(day);
    }
    const k = candidates.length;
    let remainder = random() * ((k * (k + 1)) / 2);
    let chosen = candidates[0] as number;
    for (let i = 0; i < k; i++) {
      remainder -= k - i;
      if (remainder <= 0) {
        chosen = candidates[i] as number;
        break;
      }
    }
    placement.put(chosen, ids[next] as string);
    capacity.take(chosen);
  }
  return placement.assignments();
}

/** Pack: each id on the earliest day (from today on) that still has room. */
export function packEarliest(
  ids: readonly string[],
  cap: number,
  dayStart: number,
  now: number,
  counts: DayCounts,
): DueAssignment[] {
  if (!positive(cap)) return [];
  return pack(ids, singleCap(cap, counts), dayStart, now);
}

/** Spread: fill today, then scatter over the next free days with weights k, k-1, ..., 1. */
export function spreadWeighted(
  ids: readonly string[],
  cap: number,
  dayStart: number,
  now: number,
  counts: DayCounts,
  window = 3,
  random: () => number = Math.random,
): DueAssignment[] {
  if (!positive(cap)) return [];
  return spread(ids, singleCap(cap, counts), dayStart, now, window, random);
}

/** Pack under two targets: a day has room only below both the row cap and the new-card cap. */
export function packEarliestWithNewCap(
  ids: readonly string[],
  cap: number,
  newCap: number,
  dayStart: number,
  now: number,
  counts: DayCounts,
  newCounts: DayCounts,
): DueAssignment[] {
  if (!positive(cap) || !positive(newCap)) return [];
  return pack(ids, doubleCap(cap, newCap, counts, newCounts), dayStart, now);
}

/** Spread under two targets, as `packEarliestWithNewCap`. */
export function spreadWeightedWithNewCap(
  ids: readonly string[],
  cap: number,
  newCap: number,
  dayStart: number,
  now: number,
  counts: DayCounts,
  newCounts: DayCounts,
  window = 3,
  random: () => number = Math.random,
): DueAssignment[] {
  if (!positive(cap) || !positive(newCap)) return [];
  return spread(ids, doubleCap(cap, newCap, counts, newCounts), dayStart, now, window, random);
}

/** Moves each group's ids to the first days after its source day that are below the cap. */
export function spreadOverflowReviews(
  groups: readonly { sourceDay: number; ids: readonly string[] }[],
  cap: number,
  dayStart: number,
  counts: DayCounts,
): DueAssignment[] {
  if (!positive(cap)) return [];
  const placement = new Placement(dayStart, dayStart, 0);
  for (const group of groups) {
    const source = Number.isFinite(group.sourceDay) ? Math.trunc(group.sourceDay) : 0;
    let cursor = Math.max(0, source) + 1;
    for (const id of group.ids) {
      while (count(counts, cursor) >= cap) cursor++;
      placement.put(cursor, id);
      bump(counts, cursor);
    }
  }
  return placement.assignments();
}
