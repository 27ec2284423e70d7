// Backups on a large collection with 2,000 referenced pictures: the launch
// backup's time, command by command, and the longest stall of a page query
// loop that runs beside it (what a user would feel if the window queried
// while it backs up; goal: under 100 ms); finalize_backup against pigz -6 on
// the same snapshot; then an unchanged second "Back up now". Prints figures;
// asserts nothing.

import { spawnSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { it } from "vitest";
import { autoBackupAtLaunch, checkBackupHealth } from "../src/backups/backupHealth";
import { safetyBackup } from "../src/backups/backupRun";
import { createScratchSnapshot, finalizeBackup, listBackups } from "../src/backups/snapshots";
import type { Transport } from "../src/platform";
import { dbExecute, dbSelect } from "../src/storage/connection";
import { onLargeCollection, scaleName } from "./largeCollection";
import { timedTransport } from "./timing";

// A tenth of everything inside the test command (QV_BENCH_FULL=0).
const FULL = process.env.QV_BENCH_FULL !== "0";
const PICTURES = FULL ? 2000 : 200;
const PICTURE_BYTES = 24 * 1024;

/** Every host command's time is recorded, and of SQL only the snapshot's. */
function timing(inner: Transport, times: Map<string, number>): Transport {
  return timedTransport(inner, (cmd, _args, ms) => {
    const name = cmd === "sql_vacuum_into" ? "VACUUM INTO" : cmd.startsWith("sql_") ? null : cmd;
    if (name) times.set(name, (times.get(name) ?? 0) + ms);
  });
}

function quantile(sorted: number[], q: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))] ?? 0;
}

/** Runs a small page query back to back until `until` settles; each query's latency. */
async function queryLoop(until: Promise<unknown>): Promise<number[]> {
  let done = false;
  void until.finally(() => {
    done = true;
  });
  const samples: number[] = [];
  while (!done) {
    const start = performance.now();
    await dbSelect(
      "SELECT id, title FROM topics WHERE state = 'active' ORDER BY priority DESC, due ASC, id ASC LIMIT 20",
    );
    samples.push(performance.now() - start);
  }
  return samples;
}

function loopFigures(samples: number[]): string {
  const sorted = [...samples].sort((a, b) => a - b);
  return `${samples.length} queries, median ${quantile(sorted, 0.5).toFixed(1)} ms, p99 ${quantile(sorted, 0.99).toFixed(1)} ms, longest stall ${(sorted.at(-1) ?? 0).toFixed(0)} ms`;
}

/** The processors' counters since boot (user nice system idle iowait irq softirq steal ...). */
function cpuTimes(): number[] {
  return (readFileSync("/proc/stat", "utf8").split("\n")[0] ?? "")
    .trim()
    .split(/\s+/)
    .slice(1)
    .map(Number);
}

/**
 * How quiet the machine was between two readings: the goal holds on a quiet
 * machine, and on a virtual one the hypervisor may take cores away (steal).
 */
function machineSince(before: number[]): string {
  const d = cpuTimes().map((v, i) => v - (before[i] ?? 0));
  const total = d.reduce((a, b) => a + b, 0) || 1;
  const pct = (n: number) => ((100 * n) / total).toFixed(0);
  return `load average ${loadavg()[0]?.toFixed(1)}, processors ${pct(total - (d[3] ?? 0) - (d[4] ?? 0))} % busy, steal ${pct(d[7] ?? 0)} %`;
}

/**
 * finalize_backup against its anchor, pigz -6 on every core, on one and the
 * same snapshot (pigz first, since finalizing deletes the scratch).
 */
async function againstPigz(dataHome: string): Promise<string> {
  const scratch = await createScratchSnapshot("pigz-anchor");
  const mb = (statSync(scratch).size / 1e6).toFixed(0);
  const cpu = cpuTimes();
  const out = openSync(join(dataHome, "anchor.gz"), "w");
  let start = performance.now();
  const pigz = spawnSync("pigz", ["-6", "-c", scratch], { stdio: ["ignore", out, "inherit"] });
  const pigzMs = performance.now() - start;
  closeSync(out);
  start = performance.now();
  await finalizeBackup(scratch);
  const finalizeMs = performance.now() - start;
  if (pigz.status !== 0)
    return `finalize_backup ${finalizeMs.toFixed(0)} ms on ${mb} MB (pigz unavailable)`;
  return `finalize_backup ${finalizeMs.toFixed(0)} ms, pigz -6 ${pigzMs.toFixed(0)} ms on the same ${mb} MB snapshot: ${(finalizeMs / pigzMs).toFixed(2)}x (goal at most 1.5x); machine meanwhile: ${machineSince(cpu)}`;
}

it("launch backup and an unchanged Back up now on a large collection", async () => {
  const times = new Map<string, number>();
  await onLargeCollection(
    { topics: 10_000, cards: 10_000, reviews: 100_000 },
    async ({ scale, dataHome }) => {
      const appData = join(dataHome, "com.quorvale.app");
      const lines = [
        `[bench] backups on ${scaleName(scale)} with ${PICTURES} pictures of ${PICTURE_BYTES / 1024} KiB`,
      ];
      mkdirSync(join(appData, "media/images"), { recursive: true });
      const picture = Buffer.alloc(PICTURE_BYTES, 7);
      for (let i = 0; i < PICTURES; i++) {
        picture.writeUInt32LE(i, 0);
        writeFileSync(join(appData, `media/images/p${i}.png`), picture);
      }
      await dbExecute(
        `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${PICTURES - 1})
       INSERT INTO media(id, path) SELECT 'bench-' || i, 'images/p' || i || '.png' FROM n`,
      );

      const idle = await queryLoop(new Promise((r) => setTimeout(r, 1500)));
      lines.push(`  query loop alone: ${loopFigures(idle)}`);

      times.clear();
      let start = performance.now();
      const launch = autoBackupAtLaunch();
      const during = await queryLoop(launch);
      const launchMs = performance.now() - start;
      const health = await checkBackupHealth();
      const [entry] = await listBackups();
      lines.push(
        `  launch backup ${launchMs.toFixed(0)} ms (${entry?.size_kb ?? "?"} KB archive, health ${health.ok ? "ok" : "not ok"})`,
      );
      lines.push(`    ${[...times].map(([cmd, ms]) => `${cmd} ${ms.toFixed(0)} ms`).join(", ")}`);
      lines.push(`  query loop during it: ${loopFigures(during)}`);

      lines.push(`  ${await againstPigz(dataHome)}`);

      times.clear();
      start = performance.now();
      await safetyBackup();
      lines.push(`  unchanged second Back up now ${(performance.now() - start).toFixed(0)} ms`);
      lines.push(`    ${[...times].map(([cmd, ms]) => `${cmd} ${ms.toFixed(0)} ms`).join(", ")}`);
      console.log(lines.join("\n"));
    },
    (inner) => timing(inner, times),
  );
});
