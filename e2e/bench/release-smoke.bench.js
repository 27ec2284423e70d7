// The release smoke test from launch to the program's own exit, seed and
// verify, five runs each on fresh folders: median and worst. Goal: under
// 10 s each. Prints figures only; it never fails.

import { chmodSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "node:test";
import { runSmokePhase } from "../lib/releaseSmoke.js";

const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

it("release smoke: launch to exit", async () => {
  const times = { seed: [], verify: [] };
  for (let i = 0; i < RUNS; i++) {
    const dataHome = mkdtempSync(join(tmpdir(), "qv-bench-smoke-"));
    const runtimeDir = mkdtempSync(join(tmpdir(), "qv-bench-run-"));
    chmodSync(runtimeDir, 0o700);
    try {
      for (const phase of ["seed", "verify"]) {
        const report = await runSmokePhase({ phase, runId: `bench${i}`, dataHome, runtimeDir, artifactRoot: dataHome });
        if (!report.ok) {
          console.log(`release smoke ${phase} run ${i}: not ok (${report.error ?? "no report"})`);
          return;
        }
        times[phase].push(report.ms);
      }
    } finally {
      rmSync(dataHome, { recursive: true, force: true });
      rmSync(runtimeDir, { recursive: true, force: true });
    }
  }
  for (const phase of ["seed", "verify"]) {
    const xs = times[phase];
    console.log(
      `release smoke ${phase}, launch to exit: median ${median(xs)} ms, worst ${Math.max(...xs)} ms over ${xs.length} runs (goal < 10000 ms)`,
    );
  }
});
