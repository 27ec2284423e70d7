// Runs the program in its release smoke-test mode, as a release check does:
// no WebDriver, only the environment. The report file is the answer; the
// exit status is never read. A run that writes no report in time is ended by
// its process id.

import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { appBinary } from "./app.js";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const smokeDbName = (runId) => `collection-release-smoke-${runId}.db`;

/**
 * One phase ("seed" or "verify") of run `runId` with data under `dataHome`
 * and artifacts under `artifactRoot`/release-smoke/<runId>. Resolves the
 * parsed report, or {timedOut: true} when none came within `timeoutMs`.
 */
export async function runSmokePhase({ phase, runId, dataHome, runtimeDir, artifactRoot, timeoutMs = 60000 }) {
  const artifactDir = join(artifactRoot, "release-smoke", runId);
  mkdirSync(artifactDir, { recursive: true });
  const result = join(artifactDir, `${phase}.json`);
  // A report of an earlier run of this phase must not pass for this one.
  rmSync(result, { force: true });
  const child = spawn(appBinary(), [], {
    env: {
      ...process.env,
      GSETTINGS_BACKEND: "memory",
      XDG_DATA_HOME: dataHome,
      XDG_RUNTIME_DIR: runtimeDir,
      QUORVALE_RELEASE_SMOKE: phase,
      QUORVALE_RELEASE_SMOKE_RUN: runId,
      QUORVALE_RELEASE_SMOKE_DB: smokeDbName(runId),
      QUORVALE_RELEASE_SMOKE_ARTIFACT_DIR: artifactDir,
      QUORVALE_RELEASE_SMOKE_RESULT: result,
    },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const started = Date.now();
  let exited = false;
  child.once("exit", () => {
    exited = true;
  });
  try {
    while (Date.now() - started < timeoutMs) {
      if (existsSync(result)) {
        // The host writes the report whole (a renamed temporary file).
        const report = JSON.parse(readFileSync(result, "utf8"));
        for (let i = 0; i < 50 && !exited; i++) await sleep(100);
        return { ...report, exited, ms: Date.now() - started };
      }
      await sleep(100);
    }
    return { timedOut: true };
  } finally {
    if (!exited && child.pid) {
      try {
        process.kill(child.pid, "SIGKILL");
      } catch {
        // ended meanwhile
      }
    }
  }
}
