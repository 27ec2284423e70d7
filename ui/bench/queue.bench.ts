// The Queue area's lists on the large collection (100,000 topics and
// 1,000,000 cards at full scale; a fiftieth inside the test command): a card
// window in due order at row 0 and at the middle row (jumped to with no
// remembered cursor, and reached by scrolling, from the cursor of the window
// before), the middle topic window in priority order, a search and its
// count, each beside the sqlite3 CLI reading the same rows. Prints figures;
// asserts nothing.

import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { it } from "vitest";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { closeCollection, openCollection } from "../src/storage/connection";
import {
  type CreatedCursor,
  countQueueRows,
  listCardsPage,
  listTopicsKeyset,
  type PriorityCursor,
  searchQueue,
} from "../src/study/queue/queueLists";
import { KeysetPager } from "../src/study/queue/windowedRows";
import { copyIntoDataHome, ensureLargeCollection, scaleName } from "./largeCollection";
import { medianMs } from "./timing";

const full = process.env.QV_BENCH_FULL !== "0";
const scale = full
  ? { topics: 100_000, cards: 1_000_000, reviews: 1_000_000 }
  : { topics: 2_000, cards: 20_000, reviews: 20_000 };
const RUNS = 7;

function cliMs(file: string, sql: string): number {
  const start = performance.now();
  execFileSync("sqlite3", ["-readonly", file, sql], { maxBuffer: 64 * 1024 * 1024 });
  return performance.now() - start;
}

const cardPager = () =>
  new KeysetPager<unknown, CreatedCursor>((cursor, skip, limit) =>
    listCardsPage(limit, cursor, skip, "normal", "due"),
  );

it("queue lists on a large collection", async () => {
  const file = await ensureLargeCollection(scale);
  const { dataHome, collection } = copyIntoDataHome(file);
  const harness = startHarness({ dataHome });
  setTransport(harness.transport);
  const lines = [`[bench] queue lists on ${scaleName(scale)}`];
  try {
    await openCollection();
    const middle = Math.floor(scale.cards / 2 / 100) * 100;
    const row0 = await medianMs(RUNS, () => cardPager().load(0, 100));
    const jump = await medianMs(RUNS, () => cardPager().load(middle, 100));
    const scrolled: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const pager = cardPager();
      await pager.load(0, 100);
      await pager.load(middle - 100, 100);
      const start = performance.now();
      await pager.load(middle, 100);
      scrolled.push(performance.now() - start);
    }
    scrolled.sort((a, b) => a - b);
    const scroll = scrolled[Math.floor(RUNS / 2)] as number;
    const cardSql = (offset: number) =>
      `SELECT i.*, s.title FROM items i LEFT JOIN sources s ON s.id = i.source_id WHERE i.queue_status = 'normal' ORDER BY i.due, i.id LIMIT 100 OFFSET ${offset}`;
    lines.push(
      `  cards by due, window at row 0: ${row0.toFixed(1)} ms (sqlite3 CLI ${cliMs(collection, cardSql(0)).toFixed(1)} ms incl. start)`,
      `  cards by due, window at row ${middle.toLocaleString()} jumped to: ${jump.toFixed(1)} ms (${(jump / row0).toFixed(1)}× row 0; sqlite3 CLI OFFSET ${cliMs(collection, cardSql(middle)).toFixed(1)} ms)`,
      `  cards by due, window at row ${middle.toLocaleString()} scrolled to (cursor of the window before): ${scroll.toFixed(1)} ms (${(scroll / row0).toFixed(2)}× row 0; goal ≤ 2×)`,
    );

    const topicMiddle = Math.floor(scale.topics / 2 / 100) * 100;
    const topicJump = await medianMs(RUNS, () =>
      new KeysetPager<unknown, PriorityCursor>((cursor, skip, limit) =>
        listTopicsKeyset(limit, cursor, "active", skip),
      ).load(topicMiddle, 100),
    );
    lines.push(
      `  topics by priority, window at row ${topicMiddle.toLocaleString()} jumped to: ${topicJump.toFixed(1)} ms`,
    );

    const filter = {
      includeTopics: true,
      includeItems: true,
      topicState: "active" as const,
      itemStatus: "normal" as const,
    };
    const search = await medianMs(RUNS, () => searchQueue(100, 0, "energy", filter, "queue"));
    const count = await medianMs(RUNS, () => countQueueRows(filter, "energy"));
    const cliSearch = cliMs(
      collection,
      "SELECT i.id FROM items_fts f JOIN items i ON i.id = f.id WHERE items_fts MATCH 'energy*' AND i.queue_status = 'normal' ORDER BY i.due, i.id LIMIT 100",
    );
    lines.push(
      `  search "energy" (topics and cards, first 100): ${search.toFixed(1)} ms; its count ${count.toFixed(1)} ms (sqlite3 CLI card part ${cliSearch.toFixed(1)} ms incl. start)`,
    );
  } finally {
    await closeCollection();
    setTransport(null);
    await harness.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
  console.log(lines.join("\n"));
});
