// The release smoke test as a release check runs it: the program seeds its
// own collection and checks it, then a second start verifies it; a card
// changed in between beyond rounding is caught by name.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { runSmokePhase, smokeDbName } from "../lib/releaseSmoke.js";

describe("release smoke mode", () => {
  const runId = "Ci_Run-1";
  let dataHome;
  let runtimeDir;
  let artifactRoot;
  let db;
  const phase = (name) => runSmokePhase({ phase: name, runId, dataHome, runtimeDir, artifactRoot });
  const sqlite = (sql) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, sql], { encoding: "utf8" });

  before(() => {
    dataHome = mkdtempSync(join(tmpdir(), "qv-e2e-smoke-"));
    runtimeDir = mkdtempSync(join(tmpdir(), "qv-e2e-run-"));
    chmodSync(runtimeDir, 0o700);
    artifactRoot = mkdtempSync(join(tmpdir(), "qv-e2e-artifacts-"));
    db = join(dataHome, "com.quorvale.app", smokeDbName(runId));
  });
  after(() => {
    for (const dir of [dataHome, runtimeDir, artifactRoot]) rmSync(dir, { recursive: true, force: true });
  });

  it("seeds, then verifies on a second start, and the program ends by itself", async () => {
    const seed = await phase("seed");
    assert.equal(seed.ok, true, seed.error);
    assert.equal(seed.sources, 8);
    assert.equal(seed.reviewLogs, 8);
    assert.equal(seed.exited, true, "the program ended after its report");
    assert.match(seed.backupName, /^\d+-release-smoke-cirun-1\.zip$/);
    const zip = join(dataHome, "com.quorvale.app", "backups", seed.backupName);
    const listing = execFileSync("unzip", ["-Z1", zip], { encoding: "utf8" }).trim().split("\n");
    assert.deepEqual(listing, ["collection.db"]);

    const verify = await phase("verify");
    assert.equal(verify.ok, true, verify.error);
    assert.equal(verify.reviewLogs, 8);
  });

  it("passes a stability changed by 1e-10 and names one changed by 1e-8", async () => {
    const manifest = JSON.parse(
      sqlite(`SELECT value FROM settings WHERE key = 'release_smoke_manifest_${runId}'`),
    );
    const pdfItem = manifest.sources.find((s) => s.type === "pdf").itemId;
    sqlite(`UPDATE items SET stability = stability + 1e-10 WHERE id = '${pdfItem}'`);
    const nearlySame = await phase("verify");
    assert.equal(nearlySame.ok, true, nearlySame.error);

    sqlite(`UPDATE items SET stability = stability + 1e-8 WHERE id = '${pdfItem}'`);
    const changed = await phase("verify");
    assert.equal(changed.ok, false);
    assert.equal(changed.error, "FSRS stability changed for pdf");
  });
});
