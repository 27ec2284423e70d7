// Cascade delete, undo and search on large collections: the snapshot, delete
// and restore of a source with 10,000 descendant topics at 100,000 topics,
// against the same statements run by the sqlite3 CLI on a copy; the cost of
// 1,000 topic deletes at 10,000 and at 100,000 topics; the scanning triggers
// of earlier files against the current ones; Contents-style searches (goals
// at 100,000 topics: a two-letter prefix under 150 ms, a very common word
// under 100 ms; beside each, the single query that ranks every match with
// bm25, through the harness and in the sqlite3 CLI) and
// marker windows over the big source. Prints figures; asserts nothing.
// The larger scale is $QV_BENCH_SCALE (default the full scale); the smaller
// one is a tenth of it.

import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { it } from "vitest";
import { setTransport } from "../src/platform";
import { type Harness, startHarness } from "../src/platform/stdioTransport";
import {
  type DeleteSnapshot,
  deleteTopic,
  getDeleteImpact,
  restoreDeleteSnapshot,
  snapshotTopicDelete,
} from "../src/storage/cascadeDelete";
import { closeCollection, dbSelect, openCollection } from "../src/storage/connection";
import { nestedSourcesOf, restoreStatements, topicDeleteCuts } from "../src/storage/deleteSnapshot";
import { deleteStatement } from "../src/storage/deleteStatements";
import { listMarkerTopicsNear } from "../src/storage/locatorWindows";
import type { BuiltStatement } from "../src/storage/repositories/common";
import { type SearchResult, searchSourcesAndTopics, toFtsMatchQuery } from "../src/storage/search";
import { SCANNING_FULL_TEXT_TRIGGERS, TOPIC_SEARCH_SQL } from "../src/storage/testSupport";
import {
  BIG_SOURCE_ID,
  BIG_SOURCE_ROOT_ID,
  bigSourceChapterId,
  bigSourceSectionId,
  type CollectionScale,
  copyIntoDataHome,
  ensureLargeCollection,
  RARE_WORD,
  scaleFromEnv,
  scaleName,
} from "./largeCollection";
import { medianMs, timed } from "./timing";

const ms = (n: number) => `${n.toFixed(n < 10 ? 1 : 0)} ms`;

function sqlLiteral(value: unknown): string {
  if (value === null || value === undefined) return "NULL";
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "NULL";
  if (typeof value === "boolean") return value ? "1" : "0";
  return `'${String(value).replaceAll("'", "''")}'`;
}

/** The statement with its $n written as literals, for the sqlite3 CLI. */
function inline(statement: BuiltStatement): string {
  return statement.sql.replace(/\$(\d+)/g, (_, n: string) =>
    sqlLiteral(statement.params[Number(n) - 1]),
  );
}

/** Runs statements in the sqlite3 CLI as one transaction with foreign keys on; wall time. */
function cliTransaction(file: string, statements: readonly BuiltStatement[], prelude = ""): number {
  const sql = `PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000; ${prelude}\nBEGIN IMMEDIATE;\n${statements.map((s) => `${inline(s)};`).join("\n")}\nCOMMIT;\n`;
  const start = performance.now();
  execFileSync("sqlite3", ["-batch", "-bail", file], { input: sql, maxBuffer: 1 << 28 });
  return performance.now() - start;
}

/** One query's own run time in the sqlite3 CLI (its start-up left out), median of three. */
function cliQueryMs(file: string, sql: string): number {
  const runs: number[] = [];
  for (let i = 0; i < 3; i++) {
    const out = execFileSync("sqlite3", ["-batch", "-bail", file], {
      input: `.timer on\n.output /dev/null\n${sql};\n`,
      encoding: "utf8",
    });
    runs.push(Number(/Run Time: real ([\d.]+)/.exec(out)?.[1] ?? Number.NaN) * 1000);
  }
  return runs.sort((a, b) => a - b)[1] as number;
}

function cli(file: string, sql: string): void {
  execFileSync("sqlite3", ["-batch", "-bail", file], { input: sql });
}

/**
 * Contents searches: the page's search (the host's ranking, then the best
 * rows joined) beside the single query that ranks every match with bm25,
 * through the same harness and in the sqlite3 CLI, and whether both give the
 * same rows.
 */
async function searchFigures(collection: string): Promise<string[]> {
  const lines: string[] = [];
  for (const [label, text] of [
    ["rare word", RARE_WORD],
    ["common word", "the"],
    ["two-letter prefix", "pr"],
  ] as const) {
    const match = toFtsMatchQuery(text);
    let rows: SearchResult[] = [];
    const took = await medianMs(7, async () => {
      rows = await searchSourcesAndTopics(text, 100);
    });
    let single: unknown[] = [];
    const singleMs = await medianMs(7, async () => {
      single = await dbSelect(TOPIC_SEARCH_SQL, [match, 100]);
    });
    const topics = rows.filter((r) => r.kind === "topic");
    const same = JSON.stringify(topics) === JSON.stringify(single);
    const anchor = cliQueryMs(collection, inline({ sql: TOPIC_SEARCH_SQL, params: [match, 100] }));
    lines.push(
      `  Contents search, ${label} "${text}" (${rows.length} rows): median ${ms(took)}; the single bm25 query ${ms(singleMs)} (ratio ${(took / singleMs).toFixed(2)}), in the sqlite3 CLI ${ms(anchor)}; same topics: ${same ? "yes" : "NO"}`,
    );
  }
  return lines;
}

interface Opened {
  harness: Harness;
  dataHome: string;
  collection: string;
  cachedFile: string;
}

async function openCopy(scale: CollectionScale): Promise<Opened> {
  const cachedFile = await ensureLargeCollection(scale);
  const { dataHome, collection } = copyIntoDataHome(cachedFile);
  const harness = startHarness({ dataHome });
  setTransport(harness.transport);
  await openCollection();
  return { harness, dataHome, collection, cachedFile };
}

async function closeCopy(opened: Opened): Promise<void> {
  await closeCollection();
  setTransport(null);
  await opened.harness.stop();
  rmSync(opened.dataHome, { recursive: true, force: true });
}

/** Deletes a chapter of the big source (about 1,000 topics with their cards); ms per 1,000. */
async function chapterDelete(): Promise<{ topics: number; cards: number; perThousand: number }> {
  const impact = await getDeleteImpact(bigSourceChapterId(0));
  const [took] = await timed(() => deleteTopic(bigSourceChapterId(0)));
  return { ...impact, perThousand: (took * 1000) / Math.max(1, impact.topics) };
}

const describeImpact = (s: DeleteSnapshot) =>
  `${s.topics.length} topics, ${s.items.length} cards, ${s.review_log.length} reviews, ${s.object_tags.length} tag rows`;

it("cascade delete, undo and search on large collections", async () => {
  const large = scaleFromEnv();
  const small: CollectionScale = {
    topics: Math.round(large.topics / 10),
    cards: Math.round(large.cards / 10),
    reviews: Math.round(large.reviews / 10),
  };
  const lines = [`[bench] cascade delete on ${scaleName(large)} (and ${scaleName(small)})`];

  const smallRun = await openCopy(small);
  try {
    const d = await chapterDelete();
    lines.push(
      `  ${d.topics} topics + ${d.cards} cards deleted at ${small.topics} topics: ${ms(d.perThousand)} per 1,000 topics`,
    );
  } finally {
    await closeCopy(smallRun);
  }

  const run = await openCopy(large);
  const copies: string[] = [];
  try {
    lines.push(...(await searchFigures(run.collection)));
    for (const [label, options] of [
      ["pages 388-412", {}],
      ["every page (5,000-row limit)", { allPages: true }],
    ] as const) {
      let rows = 0;
      const took = await medianMs(7, async () => {
        rows = (await listMarkerTopicsNear(BIG_SOURCE_ID, '{"page":400}', 5000, options)).length;
      });
      lines.push(`  marker window on the big source, ${label} (${rows} rows): median ${ms(took)}`);
    }

    const nested = await nestedSourcesOf(BIG_SOURCE_ROOT_ID);
    const deletes = topicDeleteCuts(BIG_SOURCE_ROOT_ID, nested).map(deleteStatement);
    const [snapMs, snapshot] = await timed(() => snapshotTopicDelete(BIG_SOURCE_ROOT_ID));
    const [deleteMs] = await timed(() => deleteTopic(BIG_SOURCE_ROOT_ID));
    const [restoreMs] = await timed(() => restoreDeleteSnapshot(snapshot));
    lines.push(`  big source: ${describeImpact(snapshot)}`);

    const reference = copyIntoDataHome(run.cachedFile);
    copies.push(reference.dataHome);
    const cliDelete = cliTransaction(reference.collection, deletes);
    const cliRestore = cliTransaction(
      reference.collection,
      restoreStatements(snapshot),
      "PRAGMA defer_foreign_keys = ON;",
    );
    lines.push(
      `  snapshot ${ms(snapMs)}; delete ${ms(deleteMs)} vs sqlite3 CLI ${ms(cliDelete)} (ratio ${(deleteMs / cliDelete).toFixed(2)}); restore ${ms(restoreMs)} vs sqlite3 CLI ${ms(cliRestore)} (ratio ${(restoreMs / cliRestore).toFixed(2)})`,
    );

    const d = await chapterDelete();
    lines.push(
      `  ${d.topics} topics + ${d.cards} cards deleted at ${large.topics} topics: ${ms(d.perThousand)} per 1,000 topics`,
    );

    // The scanning triggers of earlier files, on a section of 100 topics.
    const section = bigSourceSectionId(0, 1);
    const sectionDeletes = topicDeleteCuts(section, []).map(deleteStatement);
    const current = cliTransaction(reference.collection, sectionDeletes);
    const old = copyIntoDataHome(run.cachedFile);
    copies.push(old.dataHome);
    cli(
      old.collection,
      `DROP TRIGGER topics_fts_ai; DROP TRIGGER topics_fts_ad; DROP TRIGGER topics_fts_au; DROP TRIGGER items_fts_ai; DROP TRIGGER items_fts_ad; DROP TRIGGER items_fts_au; ${SCANNING_FULL_TEXT_TRIGGERS}`,
    );
    const scanning = cliTransaction(old.collection, sectionDeletes);
    // First open of such a file: the id-store indexes are built and the triggers replaced.
    cli(
      old.collection,
      "DROP INDEX idx_topics_fts_content_id; DROP INDEX idx_items_fts_content_id; PRAGMA journal_mode = WAL;",
    );
    await closeCopy(run);
    const oldHarness = startHarness({ dataHome: old.dataHome });
    setTransport(oldHarness.transport);
    const [convertMs] = await timed(() => openCollection());
    await closeCollection();
    setTransport(null);
    await oldHarness.stop();
    lines.push(`  first open of a file with the scanning triggers (converted): ${ms(convertMs)}`);
    lines.push(
      `  100-topic section in the sqlite3 CLI: current triggers ${ms(current)} (${ms(current * 10)} per 1,000), scanning triggers ${ms(scanning)} (${ms(scanning * 10)} per 1,000; ${(scanning / current).toFixed(0)}x)`,
    );
  } finally {
    await closeCopy(run).catch(() => undefined);
    for (const dir of copies) rmSync(dir, { recursive: true, force: true });
  }
  console.log(lines.join("\n"));
});
