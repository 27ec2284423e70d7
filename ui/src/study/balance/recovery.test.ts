import { dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { studyDayOffset } from "../scheduling/calendarDays";
import { setDayStartHour, studyDayStart } from "../scheduling/studyDay";
import { addCards, resetCollection } from "../testing/collection";
import { local } from "../testing/timeZone";
import {
  computeRecoveryPlan,
  isSevereSpike,
  planReviewRecovery,
  runReviewRecovery,
} from "./recovery";

// New York: the spike sits on the days around the spring change (8 March 2026).
process.env.TZ = "America/New_York";

useHarness();

beforeEach(async () => {
  setDayStartHour(4);
  await resetCollection();
});

describe("severity", () => {
  it.each([
    { total: 170, reviews: 150, target: 100, severe: false },
    { total: 320, reviews: 300, target: 100, severe: true },
    { total: 1120, reviews: 1100, target: 100, severe: true },
    { total: 1700, reviews: 1599, target: 600, severe: false },
    { total: 1700, reviews: 1600, target: 600, severe: true },
    { total: 1800, reviews: 1800, target: 600, severe: true },
    { total: 90, reviews: 90, target: 0, severe: false },
    { total: 100, reviews: 100, target: 30, severe: true },
    { total: 20, reviews: 20, target: 20, severe: false },
  ])(
    "$reviews reviews of $total cards, target $target: severe $severe",
    ({ total, reviews, target, severe }) => {
      expect(isSevereSpike(total, reviews, target)).toBe(severe);
    },
  );
});

describe("recovery plan", () => {
  const start = 0;
  const plan = (
    target: number,
    all: number[],
    reviews: number[],
    graded = 0,
    horizon = all.length,
  ) =>
    computeRecoveryPlan(
      target,
      horizon,
      start,
      new Map(all.map((n, d) => [d, n])),
      new Map(reviews.map((n, d) => [d, n])),
      graded,
    );

  it("keeps the room left by the fixed load and moves the rest of a day's reviews", () => {
    // Target 100, a day of 150 reviews and 20 other cards: 80 kept, 70 moved, not severe.
    const p = plan(100, [0, 170, 0], [0, 150, 0]);
    expect(p.days[1]).toEqual({
      dayOffset: 1,
      totalCards: 170,
      fixedCards: 20,
      reviewCards: 150,
      keptReviewCards: 80,
      movedReviewCards: 70,
      remainingOverLimit: 0,
    });
    expect(p).toMatchObject({ severe: false, moveCount: 70, overLimitDays: 1, latestDayOffset: 2 });
  });

  it.each([
    {
      title: "a severe day's overflow lands on the first later days with room",
      args: [10, [5, 40, 9, 0], [0, 38, 0, 0]] as const,
      expected: { severe: true, moveCount: 30, latestDayOffset: 5, remainingOverLimit: 0 },
    },
    {
      title: "cards graded today count as fixed load on day 0",
      args: [10, [30, 0], [30, 0], 6] as const,
      expected: { severe: true, moveCount: 26, latestDayOffset: 3, remainingOverLimit: 0 },
    },
    {
      title: "fixed load above the target stays and is reported",
      args: [10, [22, 50], [0, 40]] as const,
      expected: { severe: true, moveCount: 40, remainingOverLimit: 12, overLimitDays: 2 },
    },
    {
      title: "a target of 0 gives an empty plan",
      args: [0, [500], [500]] as const,
      expected: { severe: false, moveCount: 0, latestDayOffset: null, days: [] },
    },
    {
      title: "a fractional target is cut to its whole part",
      args: [10.9, [0, 35], [0, 35]] as const,
      expected: { itemLimit: 10, severe: true, moveCount: 25 },
    },
  ])("$title", ({ args, expected }) => {
    const [target, all, reviews, graded] = args;
    expect(plan(target, [...all], [...reviews], graded)).toMatchObject(expected);
  });
});

describe("running recovery", () => {
  it("moves only the later, more stable mature reviews of a severe day, on the calendar", async () => {
    const now = local(2026, 3, 7, 10);
    const day1 = (h: number, m: number) => local(2026, 3, 8, h, m);
    await addCards(
      ...Array.from({ length: 40 }, (_, i) => ({
        id: `r${String(i).padStart(2, "0")}`,
        state: "review" as const,
        due: day1(5 + Math.floor(i / 10), i % 10),
        stability: 40 - i,
      })),
      { id: "new1", state: "new", due: day1(9, 0) },
      { id: "new2", state: "new", due: day1(9, 0) },
      { id: "lrn", state: "learning", due: day1(9, 0) },
    );
    const preview = await planReviewRecovery(10, 90, now);
    expect(preview.days[1]).toMatchObject({
      fixedCards: 3,
      keptReviewCards: 7,
      movedReviewCards: 33,
    });
    const before = new Map(
      (await dbSelect<{ id: string; due: number }>("SELECT id, due FROM items")).map((r) => [
        r.id,
        Number(r.due),
      ]),
    );

    const result = await runReviewRecovery(10, 90, now);
    expect(result.moved).toBe(33);
    const rows = await dbSelect<{ id: string; due: number; modified: number }>(
      "SELECT id, due FROM items ORDER BY id",
    );
    const after = new Map(rows.map((r) => [r.id, Number(r.due)]));
    const start = studyDayStart(now);
    // The first seven by due stay; new and learning cards never move.
    for (const id of ["r00", "r01", "r02", "r03", "r04", "r05", "r06", "new1", "new2", "lrn"]) {
      expect(after.get(id)).toBe(before.get(id));
    }
    const landed = new Map<number, number>();
    for (let i = 7; i < 40; i++) {
      const day = studyDayOffset(start, after.get(`r${String(i).padStart(2, "0")}`) as number);
      landed.set(day, (landed.get(day) ?? 0) + 1);
    }
    // Ten a day from day 2 on: 10, 10, 10, 3.
    expect(landed).toEqual(
      new Map([
        [2, 10],
        [3, 10],
        [4, 10],
        [5, 3],
      ]),
    );
    expect(result.latestDayOffset).toBe(5);
    expect(preview.latestDayOffset).toBe(5);

    // Done once, the spike is gone.
    expect((await runReviewRecovery(10, 90, now)).moved).toBe(0);
  });
});
