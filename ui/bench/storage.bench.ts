// Storage on a large collection: opening a current file, one tree page of
// 5,000 rows end to end, and the pre-migration backup against the sqlite3
// CLI's ".backup" of the same file. Prints figures; asserts nothing.

import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { it } from "vitest";
import { Database, failureText, setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { closeCollection, openCollection, takePreMigrationBackup } from "../src/storage/connection";
import { listChildTopicsPage } from "../src/storage/repositories/topics";
import {
  BIG_PARENT_ID,
  copyIntoDataHome,
  ensureLargeCollection,
  scaleFromEnv,
  scaleName,
} from "./largeCollection";
import { timed } from "./timing";

function summary(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)] as number;
  return `min ${(sorted[0] as number).toFixed(1)} ms, median ${median.toFixed(1)} ms (${samples.length} runs)`;
}

it("storage on a large collection", async () => {
  const scale = scaleFromEnv();
  const file = await ensureLargeCollection(scale);
  const { dataHome, collection } = copyIntoDataHome(file);
  const harness = startHarness({ dataHome });
  setTransport(harness.transport);
  const lines = [`[bench] storage on ${scaleName(scale)}`];
  try {
    const opens: number[] = [];
    for (let i = 0; i < 5; i++) {
      await closeCollection();
      opens.push((await timed(() => openCollection()))[0]);
    }
    lines.push(`  open of a current file: first ${opens[0]?.toFixed(1)} ms; ${summary(opens)}`);

    const pages: number[] = [];
    let shape = "";
    for (let i = 0; i < 7; i++) {
      const [ms, page] = await timed(() => listChildTopicsPage(BIG_PARENT_ID));
      pages.push(ms);
      shape = `${page.rows.length} rows, overflow ${page.overflow}`;
    }
    lines.push(`  listChildTopicsPage (${shape}): ${summary(pages)}`);

    await closeCollection();
    execFileSync("sqlite3", [
      collection,
      "UPDATE schema_meta SET value = '23' WHERE key = 'schema_version';",
    ]);
    const db = await Database.load("sqlite:collection.db");
    let backupMs: number | null = null;
    try {
      backupMs = (await timed(() => takePreMigrationBackup(db)))[0];
    } catch (error) {
      lines.push(`  pre-migration backup: unavailable (${failureText(error)})`);
    }
    await db.close();
    const target = join(dataHome, "cli-backup.db");
    const start = performance.now();
    execFileSync("sqlite3", [collection, `.backup '${target}'`]);
    const cliMs = performance.now() - start;
    if (backupMs !== null) {
      lines.push(
        `  pre-migration backup ${backupMs.toFixed(0)} ms vs sqlite3 .backup ${cliMs.toFixed(0)} ms (ratio ${(backupMs / cliMs).toFixed(2)})`,
      );
    } else {
      lines.push(`  sqlite3 .backup ${cliMs.toFixed(0)} ms`);
    }
  } finally {
    await closeCollection();
    setTransport(null);
    await harness.stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
  console.log(lines.join("\n"));
});
