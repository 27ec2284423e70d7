// Balancing due new cards under a daily card target at two sizes, 10,000 and
// 100,000 (1,000 and 10,000 when QV_BENCH_FULL=0, as inside the test
// command): the program's whole run (reading the due cards and the day
// counts, placing them, writing in VALUES-joined chunks) against the sqlite3
// CLI writing the very same due dates into a copy of the file in one
// transaction. Goal: the larger size within 12x of the smaller. Prints
// figures; asserts nothing.

import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "vitest";
import { setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { closeCollection, dbExecute, dbSelect, openCollection } from "../src/storage/connection";
import { balanceDueNewCards } from "../src/study/balance/loadBalance";
import { timed } from "./timing";

const CARD_TARGET = 100;
const CHUNK = 8000;
const RUNS = 3;

/** The CLI's script: the given dues in VALUES-joined UPDATEs of 8,000 rows, one transaction. */
function cliScript(rows: { id: string; due: number }[], modified: number): string {
  const parts = ["BEGIN;"];
  for (let i = 0; i < rows.length; i += CHUNK) {
    const values = rows
      .slice(i, i + CHUNK)
      .map((r) => `('${r.id}',${r.due})`)
      .join(",");
    parts.push(
      `WITH due_map(id, due) AS (VALUES ${values}) UPDATE items SET due = due_map.due, modified = ${modified} FROM due_map WHERE items.id = due_map.id;`,
    );
  }
  parts.push("COMMIT;");
  return parts.join("\n");
}

async function measure(cards: number): Promise<{ program: number; cli: number; moved: number }> {
  const scratch = mkdtempSync(join(tmpdir(), "qv-balance-bench-"));
  const harness = startHarness({ dataHome: scratch });
  setTransport(harness.transport);
  try {
    await openCollection();
    const now = Date.now();
    await dbExecute(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
       INSERT INTO items(id, fields, state, queue_status, due, created, modified)
       SELECT printf('card-%07d', i), '{"front":"q","back":"a"}', 'new', 'normal', $2 - 1000 + i % 1000, $2 - 86400000, $2 - 86400000 FROM n`,
      [cards - 1, now],
    );
    await dbExecute("PRAGMA wal_checkpoint(TRUNCATE)");
    const reference = join(scratch, "reference.db");
    copyFileSync(join(harness.appDataDir, "collection.db"), reference);

    const [program, moved] = await timed(() =>
      balanceDueNewCards(CARD_TARGET, { spread: true, now }),
    );
    const rows = await dbSelect<{ id: string; due: number }>(
      "SELECT id, due FROM items ORDER BY id",
    );
    await closeCollection();
    const script = cliScript(rows, now);
    const [cli] = await timed(async () => {
      execFileSync("sqlite3", ["-batch", reference], { input: script });
    });
    return { program, cli, moved };
  } finally {
    setTransport(null);
    await harness.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

it("balancing due new cards", async () => {
  const full = process.env.QV_BENCH_FULL !== "0";
  const [small, large] = full ? [10_000, 100_000] : [1_000, 10_000];
  const programMs: number[] = [];
  for (const cards of [small, large]) {
    // Each run on a fresh collection; the median run (by the program's time)
    // is printed, since one run on a busy machine says little.
    const runs: Awaited<ReturnType<typeof measure>>[] = [];
    for (let i = 0; i < RUNS; i++) runs.push(await measure(cards));
    runs.sort((x, y) => x.program - y.program);
    const f = runs[Math.floor(RUNS / 2)] as (typeof runs)[number];
    programMs.push(f.program);
    console.log(
      `[bench] balancing ${cards} due new cards (target ${CARD_TARGET}/day, ${f.moved} moved; median of ${RUNS}): ${f.program.toFixed(0)} ms; sqlite3 CLI writing the same dues ${f.cli.toFixed(0)} ms (x${(f.program / f.cli).toFixed(2)})`,
    );
  }
  const [a = Number.NaN, b = Number.NaN] = programMs;
  console.log(`[bench] balancing ${large} vs ${small} cards: x${(b / a).toFixed(2)} (goal <= 12x)`);
});
