import { dbExecute } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { setDayStartHour } from "../scheduling/studyDay";
import { addCards, resetCollection } from "../testing/collection";
import { local } from "../testing/timeZone";
import { activityWeeks } from "./reviewActivity";
import { reviewCountsByDay, reviewStreakDays } from "./studyStats";

// New York, with both 2026 changes inside the counted days.
process.env.TZ = "America/New_York";

useHarness();

beforeEach(resetCollection);
// With the day starting at midnight, study days are the local calendar days.
beforeAll(() => setDayStartHour(0));
afterAll(() => setDayStartHour(4));

async function reviewsAt(...times: number[]): Promise<void> {
  await addCards({ id: "c", state: "review" });
  for (const [i, t] of times.entries()) {
    await dbExecute(
      "INSERT INTO review_log(id, item_id, rating, state, review) VALUES($1, 'c', 3, 'review', $2)",
      [`l${i}`, t],
    );
  }
}

describe("reviews per local day", () => {
  it("counts each review on its local date across both daylight-saving changes", async () => {
    // 1 November: 00:30 and 01:30 summer time, then 01:30 again in winter time.
    const firstHalfPast1 = local(2026, 11, 1, 1, 30);
    await reviewsAt(
      local(2026, 3, 7, 23, 59),
      local(2026, 3, 8, 0, 30),
      local(2026, 3, 8, 3, 30),
      local(2026, 3, 8, 23, 59),
      local(2026, 11, 1, 0, 30),
      firstHalfPast1,
      firstHalfPast1 + 3_600_000,
      local(2026, 11, 1, 23, 30),
      local(2026, 11, 2, 0, 10),
      local(2025, 10, 30, 12), // before the window
    );
    const now = local(2026, 11, 2, 9);
    expect(await reviewCountsByDay(365, now)).toEqual([
      { date: "2026-03-07", count: 1 },
      { date: "2026-03-08", count: 3 },
      { date: "2026-11-01", count: 4 },
      { date: "2026-11-02", count: 1 },
    ]);
  });
});

describe("streak", () => {
  const now = local(2026, 3, 9, 8);
  const days = (...dates: string[]) => dates.map((date) => ({ date, count: 2 }));
  it.each([
    {
      title: "today and the two days before",
      rows: days("2026-03-07", "2026-03-08", "2026-03-09"),
      streak: 3,
    },
    { title: "nothing today, though yesterday", rows: days("2026-03-07", "2026-03-08"), streak: 0 },
    { title: "a gap ends it", rows: days("2026-03-06", "2026-03-08", "2026-03-09"), streak: 2 },
    {
      title: "a day with a zero count is no review day",
      rows: [{ date: "2026-03-09", count: 0 }],
      streak: 0,
    },
  ])("$title: $streak", ({ rows, streak }) => {
    expect(reviewStreakDays(rows, now)).toBe(streak);
  });

  it("stops at 365 days", () => {
    const rows = Array.from({ length: 400 }, (_, i) => {
      const d = new Date(2026, 2, 9 - i);
      const key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
      return { date: key, count: 1 };
    });
    expect(reviewStreakDays(rows, now)).toBe(365);
  });
});

describe("calendar weeks", () => {
  it("ends with the Sunday-to-Saturday week holding today and shades by count", () => {
    // Monday 9 March 2026.
    const weeks = activityWeeks(
      [
        { date: "2026-03-08", count: 15 },
        { date: "2026-03-09", count: 4 },
        { date: "2025-12-07", count: 5 },
      ],
      local(2026, 3, 9, 8),
    );
    expect(weeks).toHaveLength(13);
    const last = weeks[12] ?? [];
    expect(last.map((c) => c.date)).toEqual([
      "2026-03-08",
      "2026-03-09",
      "2026-03-10",
      "2026-03-11",
      "2026-03-12",
      "2026-03-13",
      "2026-03-14",
    ]);
    expect(last.map((c) => [c.level, c.today, c.future])).toEqual([
      [3, false, false],
      [1, true, false],
      [0, false, true],
      [0, false, true],
      [0, false, true],
      [0, false, true],
      [0, false, true],
    ]);
    expect(weeks[0]?.[0]).toMatchObject({ date: "2025-12-14" });
    expect(weeks.flat().find((c) => c.date === "2025-12-07")).toBeUndefined();
  });
});
