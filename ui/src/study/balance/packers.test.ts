import { setDayStartHour, studyDayStart } from "../scheduling/studyDay";
import { local, withTimeZone } from "../testing/timeZone";
import {
  type DayCounts,
  type DueAssignment,
  packEarliest,
  packEarliestWithNewCap,
  spreadOverflowReviews,
  spreadWeighted,
  spreadWeightedWithNewCap,
} from "./packers";

const ids = (n: number, prefix = "r") => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

/** Day offset -> number of ids placed there, from the assignments. */
function perDay(assignments: DueAssignment[], dayStart: number, now: number) {
  const starts = new Map<number, number>();
  for (let d = 1; d < 120; d++)
    starts.set(new Date(dayStart).setDate(new Date(dayStart).getDate() + d), d);
  const out: Record<number, number> = {};
  for (const a of assignments) {
    const day = a.due === now ? 0 : (starts.get(a.due) ?? -1);
    out[day] = (out[day] ?? 0) + a.ids.length;
  }
  return out;
}

/** A fixed sequence standing in for Math.random. */
function sequence(values: number[]): () => number {
  let i = 0;
  return () => values[i++ % values.length] as number;
}

describe("packers", () => {
  const now = Date.UTC(2026, 2, 5, 15);
  let dayStart = 0;
  beforeAll(() => {
    process.env.TZ = "UTC";
    setDayStartHour(4);
    dayStart = studyDayStart(now);
  });

  it("Pack fills the earliest days in order and updates the counts", () => {
    const counts: DayCounts = new Map([[0, 3]]);
    const result = packEarliest(ids(20), 10, dayStart, now, counts);
    expect(result).toEqual([
      { due: now, ids: ids(7) },
      { due: dayStart + 86_400_000, ids: ids(20).slice(7, 17) },
      { due: dayStart + 2 * 86_400_000, ids: ids(20).slice(17) },
    ]);
    expect([...counts]).toEqual([
      [0, 10],
      [1, 10],
      [2, 3],
    ]);
  });

  it("Spread fills today, then weights the next free days 3:2:1 with jitter", () => {
    const counts: DayCounts = new Map([
      [0, 3],
      [2, 10],
    ]);
    // Draws in 0..6: <=3 picks the first candidate, <=5 the second, else the third.
    const result = spreadWeighted(ids(13), 10, dayStart, now, counts, 3, sequence([0.1, 0.6, 0.9]));
    expect(result[0]).toEqual({ due: now, ids: ids(7) });
    expect(result.slice(1).every((a) => a.jitter === true)).toBe(true);
    // Day 2 is full, so the candidates are days 1, 3 and 4.
    expect(perDay(result, dayStart, now)).toEqual({ 0: 7, 1: 2, 3: 2, 4: 2 });
    expect(counts.get(2)).toBe(10);
  });

  it("Spread's weights follow the 3:2:1 shares over many draws", () => {
    const result = spreadWeighted(ids(6000), 1e9, dayStart, now, new Map([[0, 1e9]]));
    const shares = perDay(result, dayStart, now);
    expect((shares[1] ?? 0) / 6000).toBeGreaterThan(0.45);
    expect((shares[1] ?? 0) / 6000).toBeLessThan(0.55);
    expect((shares[3] ?? 0) / 6000).toBeGreaterThan(0.12);
    expect((shares[3] ?? 0) / 6000).toBeLessThan(0.21);
  });

  it("honours the new-card cap as a second limit", () => {
    const counts: DayCounts = new Map([[0, 1]]);
    const newCounts: DayCounts = new Map([[1, 2]]);
    const packed = packEarliestWithNewCap(ids(6), 5, 3, dayStart, now, counts, newCounts);
    expect(perDay(packed, dayStart, now)).toEqual({ 0: 3, 1: 1, 2: 2 });
    expect(newCounts.get(2)).toBe(2);
    const spread = spreadWeightedWithNewCap(
      ids(4),
      5,
      1,
      dayStart,
      now,
      new Map(),
      new Map(),
      3,
      sequence([0]),
    );
    expect(perDay(spread, dayStart, now)).toEqual({ 0: 1, 1: 1, 2: 1, 3: 1 });
  });

  it("moves overflow reviews after their source day, every group with jitter", () => {
    const counts: DayCounts = new Map([
      [3, 2],
      [4, 1],
    ]);
    const result = spreadOverflowReviews(
      [
        { sourceDay: 2.7, ids: ["a", "b"] },
        { sourceDay: -1, ids: ["c"] },
      ],
      2,
      dayStart,
      counts,
    );
    expect(result).toEqual([
      { due: dayStart + 4 * 86_400_000, ids: ["a"], jitter: true },
      { due: dayStart + 5 * 86_400_000, ids: ["b"], jitter: true },
      { due: dayStart + 86_400_000, ids: ["c"], jitter: true },
    ]);
  });

  it.each([0, -3, Number.NaN])("places nothing (and returns) with a capacity of %d", (cap) => {
    const counts: DayCounts = new Map();
    expect(packEarliest(ids(3), cap, dayStart, now, counts)).toEqual([]);
    expect(spreadWeighted(ids(3), cap, dayStart, now, counts)).toEqual([]);
    expect(packEarliestWithNewCap(ids(3), 5, cap, dayStart, now, counts, new Map())).toEqual([]);
    expect(spreadWeightedWithNewCap(ids(3), cap, 5, dayStart, now, counts, new Map())).toEqual([]);
    expect(spreadOverflowReviews([{ sourceDay: 0, ids: ids(3) }], cap, dayStart, counts)).toEqual(
      [],
    );
    expect(counts.size).toBe(0);
  });

  it("puts day d at the study-day start d calendar days ahead across a clock change", () => {
    withTimeZone("America/New_York", () => {
      const evening = local(2026, 10, 31, 20);
      const start = studyDayStart(evening);
      const result = packEarliest(ids(3), 1, start, evening, new Map());
      expect(result.map((a) => a.due)).toEqual([
        evening,
        local(2026, 11, 1, 4),
        local(2026, 11, 2, 4),
      ]);
    });
  });
});
