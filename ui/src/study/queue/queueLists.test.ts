// The Queue area's list queries against the real host, each compared with
// the same order read by the sqlite3 CLI from the collection file.

import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { dbExecute, dbSelect } from "../../storage/connection";
import { useHarness } from "../../test/harness";
import { resetCollection } from "../testing/collection";
import {
  type CreatedCursor,
  listCardsPage,
  listQueuePage,
  listTopicsKeyset,
  type MergedCursor,
  PRIORITY_HISTOGRAM_SQL,
  type PriorityCursor,
  priorityHistogram,
  queueNeighbours,
  topicQueuePosition,
} from "./queueLists";
import { KeysetPager, WINDOW_SIZE } from "./windowedRows";

const harness = useHarness();

/** Ids the sqlite3 CLI reads from the collection file for a query. */
function cliIds(sql: string): string[] {
  const out = execFileSync(
    "sqlite3",
    ["-readonly", join(harness.appDataDir, "collection.db"), sql],
    {
      encoding: "utf8",
      maxBuffer: 64 * 1024 * 1024,
    },
  );
  return out.split("\n").filter((line) => line !== "");
}

/**
 * n topics with many ties: 37 priority levels and 11 due times, so the keyset
 * predicate's tie-breaks decide most neighbours. Every tenth is suspended.
 */
async function seedTopics(n: number): Promise<void> {
  await dbExecute(
    `WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < $1)
     INSERT INTO topics(id, title, priority, due, state, created, modified)
     SELECT printf('t%06d', (x * 7919) % $1), 'topic ' || x, ((x * 31) % 37) / 36.0, 1000 + (x % 11) * 60000,
            CASE WHEN x % 10 = 3 THEN 'suspended' ELSE 'active' END, x, x FROM k`,
    [n],
  );
}

async function seedCards(n: number): Promise<void> {
  await dbExecute(
    `WITH RECURSIVE k(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM k WHERE x + 1 < $1)
     INSERT INTO items(id, fields, due, created, modified, queue_status)
     SELECT printf('c%06d', (x * 104729) % $1), '{"front":"q","back":"a"}', 1000 + (x % 13) * 60000,
            (x % 17) * 1000, 0, CASE WHEN x % 9 = 4 THEN 'suspended' ELSE 'normal' END FROM k`,
    [n],
  );
}

async function walkWindows<T, C>(
  pager: KeysetPager<T, C>,
  upTo: number,
  key: (row: T) => string,
): Promise<string[]> {
  let last: T[] = [];
  for (let start = 0; start <= upTo; start += WINDOW_SIZE)
    last = await pager.load(start, WINDOW_SIZE);
  return last.map(key);
}

describe("topics in queue order on 100,000 topics", () => {
  beforeAll(async () => {
    await resetCollection();
    await seedTopics(100_000);
  });

  const SQL_ORDER =
    "SELECT id FROM topics WHERE state = 'active' ORDER BY priority DESC, due ASC, id ASC";

  it("the middle window equals the SQL order, jumped to directly and reached window by window", async () => {
    const middle = 45_000;
    const expected = cliIds(`${SQL_ORDER} LIMIT 100 OFFSET ${middle}`);
    expect(expected).toHaveLength(100);

    const jump = new KeysetPager<{ id: string }, PriorityCursor>((cursor, skip, limit) =>
      listTopicsKeyset(limit, cursor, "active", skip),
    );
    expect((await jump.load(middle, WINDOW_SIZE)).map((r) => r.id)).toEqual(expected);

    // Window by window every page starts from the cursor the one before left.
    const walk = new KeysetPager<{ id: string }, PriorityCursor>((cursor, skip, limit) =>
      listTopicsKeyset(limit, cursor, "active", skip),
    );
    expect(await walkWindows(walk, middle, (r) => r.id)).toEqual(expected);
  });

  it("rank, neighbours and histogram agree with the SQL order", async () => {
    const order = cliIds(`${SQL_ORDER} LIMIT 3 OFFSET 20000`);
    const [before, self, after] = order as [string, string, string];
    expect(await topicQueuePosition(self)).toEqual({ position: 20_002, total: 90_000 });
    expect(await topicQueuePosition("nope")).toBeNull();
    const row = (
      await dbSelect<{ priority: number; due: number }>(
        "SELECT priority, due FROM topics WHERE id = $1",
        [self],
      )
    )[0] as { priority: number; due: number };
    const around = await queueNeighbours(row.priority, row.due, self);
    expect([around.before?.id, around.after?.id]).toEqual([before, after]);

    const buckets = await priorityHistogram("active");
    expect(buckets.reduce((n, b) => n + b.count, 0)).toBe(90_000);
    expect(buckets[0]).toMatchObject({ hi: 1, lo: 1 });
    const cli = cliIds(PRIORITY_HISTOGRAM_SQL.replace("$1", "'active'"));
    expect(buckets.map((b) => `${Math.round(b.lo * 1000)}|${b.count}`)).toEqual(cli);
  });

  it.each([
    [
      "priority keyset",
      "SELECT t.id FROM topics t LEFT JOIN sources s ON s.id = t.source_id WHERE t.state = 'active' AND t.priority <= 0.5 AND ( t.priority < 0.5 OR t.due > 5 OR (t.due = 5 AND t.id > 'x') ) ORDER BY t.priority DESC, t.due ASC, t.id ASC LIMIT 100",
    ],
    [
      "topic due keyset",
      "SELECT t.id FROM topics t LEFT JOIN sources s ON s.id = t.source_id WHERE t.state = 'active' AND (t.due > 5 OR (t.due = 5 AND t.id > 'x')) ORDER BY t.due ASC, t.id ASC LIMIT 100",
    ],
    [
      "card due keyset",
      "SELECT i.id FROM items i LEFT JOIN sources s ON s.id = i.source_id WHERE i.queue_status = 'normal' AND (i.due > 5 OR (i.due = 5 AND i.id > 'x')) ORDER BY i.due ASC, i.id ASC LIMIT 100 OFFSET 0",
    ],
    [
      "card newest keyset",
      "SELECT i.id FROM items i LEFT JOIN sources s ON s.id = i.source_id WHERE i.queue_status = 'normal' AND (i.created < 5 OR (i.created = 5 AND i.id < 'x')) ORDER BY i.created DESC, i.id DESC LIMIT 100 OFFSET 0",
    ],
    [
      "card oldest keyset",
      "SELECT i.id FROM items i LEFT JOIN sources s ON s.id = i.source_id WHERE i.queue_status = 'normal' AND (i.created > 5 OR (i.created = 5 AND i.id > 'x')) ORDER BY i.created ASC, i.id ASC LIMIT 100 OFFSET 0",
    ],
    [
      "card skip in the index",
      "SELECT i.due AS key, i.id FROM items i WHERE i.queue_status = 'normal' AND (i.due > 5 OR (i.due = 5 AND i.id > 'x')) ORDER BY i.due ASC, i.id ASC LIMIT 1 OFFSET 5000",
    ],
    [
      "topic skip in the index",
      "SELECT t.priority, t.due, t.id FROM topics t WHERE t.state = 'active' ORDER BY t.priority DESC, t.due ASC, t.id ASC LIMIT 1 OFFSET 5000",
    ],
  ])("the %s page reads an index, with no full scan or sort", async (_name, sql) => {
    const plan = cliIds(`EXPLAIN QUERY PLAN ${sql}`).join("\n");
    expect(plan).toMatch(/USING (COVERING )?INDEX/);
    expect(plan).not.toMatch(/TEMP B-TREE/);
    expect(plan).not.toMatch(/SCAN (t|i)\b(?! USING)/);
  });
});

describe("cards and the merged queue", () => {
  beforeAll(async () => {
    await resetCollection();
    await seedTopics(3_000);
    await seedCards(4_000);
  });

  it.each([
    ["due", "ORDER BY due ASC, id ASC"],
    ["newest", "ORDER BY created DESC, id DESC"],
    ["oldest", "ORDER BY created ASC, id ASC"],
  ] as const)("cards by %s page by keyset in the SQL order", async (sort, order) => {
    const expected = cliIds(
      `SELECT id FROM items WHERE queue_status = 'normal' ${order} LIMIT 100 OFFSET 2100`,
    );
    const pager = new KeysetPager<{ id: string }, CreatedCursor>((cursor, skip, limit) =>
      listCardsPage(limit, cursor, skip, "normal", sort),
    );
    expect(await walkWindows(pager, 2100, (r) => r.id)).toEqual(expected);
    const jump = new KeysetPager<{ id: string }, CreatedCursor>((cursor, skip, limit) =>
      listCardsPage(limit, cursor, skip, "normal", sort),
    );
    expect((await jump.load(2100, 100)).map((r) => r.id)).toEqual(expected);
  });

  it.each([
    [
      "queue",
      "ORDER BY p DESC, due ASC, id ASC",
      "SELECT id, priority AS p, due FROM topics WHERE state = 'active'",
    ],
    [
      "due",
      "ORDER BY due ASC, id ASC",
      "SELECT id, priority AS p, due FROM topics WHERE state = 'active'",
    ],
  ] as const)(
    "topics and cards merged in %s order equal one SQL order",
    async (order, orderBy, topics) => {
      const expected = cliIds(
        `SELECT id FROM (${topics} UNION ALL SELECT id, 0.5, due FROM items WHERE queue_status = 'normal') ${orderBy} LIMIT 100 OFFSET 3000`,
      );
      const filter = {
        includeTopics: true,
        includeItems: true,
        topicState: "active" as const,
        itemStatus: "normal" as const,
      };
      const pager = new KeysetPager<{ id: string }, MergedCursor>((cursor, skip, limit) =>
        listQueuePage(limit, cursor ?? {}, skip, filter, order),
      );
      expect(await walkWindows(pager, 3000, (r) => r.id)).toEqual(expected);
    },
  );
});
