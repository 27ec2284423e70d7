import { dbExecute, dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { studyDayOffset } from "../scheduling/calendarDays";
import { setDayStartHour, studyDayStart, studyDayStartAfter } from "../scheduling/studyDay";
import { addCards, addTopic, resetCollection } from "../testing/collection";
import { local } from "../testing/timeZone";
import { applyDueAssignments, countFutureByDay } from "./dueWrites";
import { countScheduledByDay, loadForecast } from "./forecast";
import {
  ACTIVE_TOPICS,
  balanceDueNewCards,
  balanceDueTopics,
  countDeferredNewCardsToday,
  countQueueTotals,
  evenOutNewCards,
  evenOutTopics,
  introduceDeferredNewCards,
  NORMAL_CARDS,
} from "./loadBalance";
import { postponeDueCards, postponeDueTopics } from "./postpone";

useHarness();

const HOUR = 3_600_000;

// Every case runs in New York, whose 2026 changes fall on 8 March (02:00 ->
// 03:00) and 1 November (02:00 -> 01:00). Set before the case tables are
// built: each test file runs in a process of its own.
process.env.TZ = "America/New_York";
beforeEach(async () => {
  setDayStartHour(4);
  await resetCollection();
});

async function dueMap(table: "topics" | "items"): Promise<Map<string, number>> {
  const rows = await dbSelect<{ id: string; due: number }>(`SELECT id, due FROM ${table}`);
  return new Map(rows.map((r) => [r.id, Number(r.due)]));
}

async function dues(table: "topics" | "items", ids: string[]): Promise<number[]> {
  const map = await dueMap(table);
  return ids.map((id) => map.get(id) ?? Number.NaN);
}

/** Topics t0..t(n-1) due before now, t0 the most important. */
async function dueTopics(n: number, now: number): Promise<string[]> {
  const ids: string[] = [];
  for (let i = 0; i < n; i++) {
    const id = `t${String(i).padStart(2, "0")}`;
    ids.push(id);
    await addTopic({ id, priority: 0.99 - i * 0.01, due: now - HOUR });
  }
  return ids;
}

describe("topic balancing", () => {
  it("keeps the most important due topics today up to the target and packs the rest", async () => {
    // The afternoon before the spring change: tomorrow's study day starts 23 hours after today's.
    const now = local(2026, 3, 7, 15);
    const ids = await dueTopics(20, now);
    const moved = await balanceDueTopics(10, { doneToday: 3, spread: false, now });
    expect(moved).toBe(13);
    const due = await dues("topics", ids);
    const dayStart = studyDayStart(now);
    expect(due.slice(0, 7)).toEqual(Array(7).fill(now));
    expect(due.slice(7, 17)).toEqual(Array(10).fill(local(2026, 3, 8, 4)));
    expect(due.slice(17)).toEqual(Array(3).fill(local(2026, 3, 9, 4)));
    expect(studyDayStartAfter(dayStart, 1) - dayStart).toBe(23 * HOUR);
  });

  it("counts topics already due later in the coming days as taken room", async () => {
    const now = local(2026, 6, 1, 12);
    const ids = await dueTopics(4, now);
    // Day 1 is already full (two topics due then); day 2 has one.
    await addTopic({ id: "f1", due: local(2026, 6, 2, 9) });
    await addTopic({ id: "f2", due: local(2026, 6, 2, 23) });
    await addTopic({ id: "f3", due: local(2026, 6, 3, 10) });
    await addTopic({ id: "done", due: local(2026, 6, 2, 9), state: "done" });
    expect(await balanceDueTopics(2, { spread: false, now })).toBe(2);
    expect(await dues("topics", ids)).toEqual([
      now,
      now,
      local(2026, 6, 3, 4),
      local(2026, 6, 4, 4),
    ]);
  });

  it("balances only the given source's topics against that source's own load", async () => {
    const now = local(2026, 6, 1, 12);
    await dbExecute("INSERT INTO sources(id, type, title) VALUES ('s', 'article', 'S')");
    await addTopic({ id: "a", source_id: "s", priority: 0.9, due: now - HOUR });
    await addTopic({ id: "b", source_id: "s", priority: 0.8, due: now - HOUR });
    await addTopic({ id: "other", priority: 0.1, due: now - HOUR });
    expect(await balanceDueTopics(1, { sourceId: "s", spread: false, now })).toBe(1);
    expect(await dues("topics", ["a", "b", "other"])).toEqual([
      now,
      local(2026, 6, 2, 4),
      now - HOUR,
    ]);
  });

  it("does nothing without a target", async () => {
    const now = local(2026, 6, 1, 12);
    await dueTopics(3, now);
    expect(await balanceDueTopics(0, { now })).toBe(0);
    expect([...(await dueMap("topics")).values()]).toEqual(Array(3).fill(now - HOUR));
  });
});

describe("new-card balancing and even out", () => {
  const now = local(2026, 6, 1, 12);
  async function mixedCards() {
    await addCards(
      { id: "rev1", state: "review", due: now - HOUR, stability: 5 },
      { id: "rev2", state: "review", due: now - 2 * HOUR, stability: 5 },
      { id: "lrn", state: "learning", due: now - HOUR },
      { id: "susp", state: "new", due: now - HOUR, queue_status: "suspended" },
      ...Array.from({ length: 6 }, (_, i) => ({
        id: `n${i}`,
        state: "new" as const,
        due: now - (10 - i) * HOUR,
      })),
    );
  }

  it("leaves review and learning cards in place and fills today's room with the earliest new cards", async () => {
    await mixedCards();
    // Room 5: one graded today plus three due seen cards leave one place for a new card.
    const moved = await balanceDueNewCards(5, { gradedToday: 1, spread: false, now });
    expect(moved).toBe(5);
    const due = await dueMap("items");
    expect([due.get("rev1"), due.get("rev2"), due.get("lrn"), due.get("susp")]).toEqual([
      now - HOUR,
      now - 2 * HOUR,
      now - HOUR,
      now - HOUR,
    ]);
    expect(due.get("n0")).toBe(now);
    expect(["n1", "n2", "n3", "n4", "n5"].map((id) => due.get(id))).toEqual(
      Array(5).fill(local(2026, 6, 2, 4)),
    );
  });

  it("honours the new-card target beside the card target", async () => {
    await mixedCards();
    // Cards 20/day, new 2/day, one new card graded today: one new stays, then two a day.
    await balanceDueNewCards(20, { spread: false, newTarget: 2, newGradedToday: 1, now });
    const due = await dueMap("items");
    expect(["n0", "n1", "n2", "n3", "n4", "n5"].map((id) => due.get(id))).toEqual([
      now,
      local(2026, 6, 2, 4),
      local(2026, 6, 2, 4),
      local(2026, 6, 3, 4),
      local(2026, 6, 3, 4),
      local(2026, 6, 4, 4),
    ]);
  });

  it("even out re-places every new card and active topic, due or not, and never a seen card", async () => {
    await mixedCards();
    await addCards({ id: "later", state: "new", due: local(2026, 9, 1, 12) });
    await addTopic({ id: "ta", priority: 0.9, due: local(2026, 8, 1) });
    await addTopic({ id: "tb", priority: 0.5, due: now - HOUR });
    await addTopic({ id: "tc", priority: 0.7, due: local(2026, 6, 1, 20), state: "suspended" });
    expect(await evenOutNewCards(4, false, now)).toBe(7);
    expect(await evenOutTopics(1, false, now)).toBe(2);
    const due = await dueMap("items");
    // Three due seen cards take three of today's four places.
    expect(due.get("n0")).toBe(now);
    expect(due.get("later")).toBe(local(2026, 6, 3, 4));
    expect(due.get("rev1")).toBe(now - HOUR);
    expect(await dues("topics", ["ta", "tb", "tc"])).toEqual([
      now,
      local(2026, 6, 2, 4),
      local(2026, 6, 1, 20),
    ]);
  });
});

describe("study days on the calendar", () => {
  // Each row: now, the due times of future rows, and the study day each lands in.
  const cases: { title: string; now: number; rows: [number, number][] }[] = [
    {
      title: "the 25-hour day of the autumn change",
      now: local(2026, 10, 31, 12),
      rows: [
        [local(2026, 11, 1, 3, 30), 0], // 24.5 h after the start, still the same study day
        [local(2026, 11, 1, 4, 0), 1],
        [local(2026, 11, 2, 3, 59), 1],
        [local(2026, 11, 2, 4, 0), 2],
      ],
    },
    {
      title: "the 23-hour day of the spring change",
      now: local(2026, 3, 7, 12),
      rows: [
        [local(2026, 3, 8, 3, 30), 0],
        [local(2026, 3, 8, 4, 10), 1], // 23 h 10 min after the start: already the next day
        [local(2026, 3, 9, 3, 0), 1],
        [local(2026, 4, 20, 5, 0), 44],
      ],
    },
  ];

  it.each(cases)("counts future rows per study day across $title", async ({ now, rows }) => {
    await addCards(...rows.map(([due], i) => ({ id: `c${i}`, state: "review" as const, due })));
    const counts = await countFutureByDay("items", NORMAL_CARDS, studyDayStart(now), now);
    const expected = new Map<number, number>();
    for (const [, day] of rows) expected.set(day, (expected.get(day) ?? 0) + 1);
    expect(counts).toEqual(expected);
    for (const [due, day] of rows) expect(studyDayOffset(studyDayStart(now), due)).toBe(day);
  });

  it.each(cases)(
    "puts the forecast windows on the calendar across $title",
    async ({ now, rows }) => {
      await addCards(
        { id: "overdue", state: "review", due: now - 30 * 86_400_000 },
        ...rows.map(([due], i) => ({ id: `c${i}`, state: "review" as const, due })),
      );
      const byDay = await countScheduledByDay("items", NORMAL_CARDS, 3, studyDayStart(now));
      const expected = [1, 0, 0];
      for (const [, day] of rows) if (day < 3) expected[day] = (expected[day] ?? 0) + 1;
      expect([0, 1, 2].map((d) => byDay.get(d))).toEqual(expected);
    },
  );

  it("keeps jitter inside the study day the rows land on, also on a 23-hour day", async () => {
    const now = local(2026, 3, 6, 12);
    const ids = Array.from({ length: 1500 }, (_, i) => `j${i}`);
    await addCards(...ids.map((id) => ({ id, state: "new" as const, due: now })));
    const short = local(2026, 3, 7, 4);
    await applyDueAssignments("items", [{ due: short, ids, jitter: true }], now);
    const due = await dues("items", ids);
    expect(Math.min(...due)).toBeGreaterThanOrEqual(short);
    expect(Math.max(...due)).toBeLessThan(local(2026, 3, 8, 4));
    // A spread over most of the 23 hours, not a constant offset.
    expect(Math.max(...due) - Math.min(...due)).toBeGreaterThan(20 * HOUR);
  });
});

describe("postpone", () => {
  it("moves everything due at the preview time into one random time of the target day", async () => {
    // Postponing by 0 days still moves a day; that day is the 23-hour one.
    const now = local(2026, 3, 6, 20);
    const asOf = now - 1000;
    await addCards(
      ...Array.from({ length: 400 }, (_, i) => ({
        id: `p${i}`,
        state: (["new", "learning", "review", "relearning"] as const)[i % 4],
        due: asOf - i,
      })),
      { id: "afterPreview", state: "review", due: now },
      { id: "buried", state: "review", due: asOf - HOUR, queue_status: "buried" },
    );
    await addTopic({ id: "t", due: asOf });
    await addTopic({ id: "done", due: asOf, state: "done" });
    expect(await postponeDueCards(0, asOf, now)).toBe(400);
    expect(await postponeDueTopics(0, asOf, now)).toBe(1);
    const due = await dueMap("items");
    const moved = [...due].filter(([id]) => id.startsWith("p")).map(([, d]) => d);
    expect(Math.min(...moved)).toBeGreaterThanOrEqual(local(2026, 3, 7, 4));
    expect(Math.max(...moved)).toBeLessThan(local(2026, 3, 8, 4));
    expect(due.get("afterPreview")).toBe(now);
    expect(due.get("buried")).toBe(asOf - HOUR);
    const topics = await dueMap("topics");
    expect(topics.get("done")).toBe(asOf);
    expect(studyDayOffset(studyDayStart(now), topics.get("t") as number)).toBe(1);
  });
});

describe("counts", () => {
  it("totals active topics, new cards and what is due now in one answer", async () => {
    const now = local(2026, 6, 1, 12);
    await addTopic({ id: "a", due: now - 1 });
    await addTopic({ id: "b", due: now + HOUR });
    await addTopic({ id: "c", due: now - 1, state: "done" });
    await addCards(
      { id: "n", state: "new", due: now - 1 },
      { id: "n2", state: "new", due: now + HOUR },
      { id: "r", state: "review", due: now - 1 },
      { id: "l", state: "learning", due: now },
      { id: "s", state: "review", due: now - 1, queue_status: "suspended" },
    );
    expect(await countQueueTotals(now)).toEqual({
      activeTopics: 2,
      newItems: 2,
      dueTopics: 1,
      dueItems: 3,
      dueReviewItems: 1,
    });
    const forecast = await loadForecast(2, now);
    expect(forecast).toEqual([
      { dayOffset: 0, topics: 2, items: 4, reviewItems: 1 },
      { dayOffset: 1, topics: 0, items: 0, reviewItems: 0 },
    ]);
    expect(await countFutureByDay("topics", ACTIVE_TOPICS, studyDayStart(now), now)).toEqual(
      new Map([[0, 1]]),
    );
  });

  it("brings new cards made today forward, and only those", async () => {
    const now = Date.now();
    const tomorrow = studyDayStartAfter(studyDayStart(now), 1);
    await addCards(
      { id: "today1", state: "new", due: tomorrow },
      { id: "today2", state: "new", due: tomorrow },
      { id: "dueAlready", state: "new", due: now - 1 },
    );
    await addCards({ id: "old", state: "new", due: tomorrow });
    await dbExecute("UPDATE items SET created = $1 WHERE id = 'old'", [studyDayStart(now) - 1]);
    expect(await countDeferredNewCardsToday(now)).toBe(2);
    expect(await introduceDeferredNewCards(now)).toBe(2);
    expect(await dues("items", ["today1", "today2", "old"])).toEqual([now, now, tomorrow]);
    expect(await introduceDeferredNewCards(now)).toBe(0);
  });
});

// Last in the file: deleting this many cards again (the next test's reset) is slow.
describe("large writes", () => {
  it("splits a chunk SQLite refuses for its number of variables and writes every row", async () => {
    const now = local(2026, 6, 1, 12);
    const ids = Array.from({ length: 12_000 }, (_, i) => `v${String(i).padStart(5, "0")}`);
    await dbExecute(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 11999)
       INSERT INTO items(id, state, due) SELECT printf('v%05d', i), 'new', 0 FROM n`,
    );
    const target = local(2026, 6, 5, 4);
    // 12,000 rows in one statement would bind 36,001 values, more than SQLite takes.
    const many = Array.from({ length: 36_001 }, (_, i) => `$${i + 1}`).join(",");
    await expect(dbSelect(`SELECT ${many}`, Array(36_001).fill(0))).rejects.toThrow(
      /too many SQL variables/i,
    );
    await applyDueAssignments("items", [{ due: target, ids }], now, 12_000);
    const rows = await dbSelect<{ n: number }>(
      "SELECT COUNT(*) AS n FROM items WHERE due = $1 AND modified = $2",
      [target, now],
    );
    expect(rows[0]?.n).toBe(12_000);
  });
});
