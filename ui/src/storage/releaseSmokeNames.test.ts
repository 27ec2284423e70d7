import { describe, expect, it } from "vitest";
import { Database, invoke } from "../platform";
import { useHarness } from "../test/harness";
import { openCollection } from "./connection";
import { collectionDbName, configureReleaseSmokeDb } from "./dbName";

// This harness runs in the release smoke-test mode.
useHarness({ env: { QUORVALE_RELEASE_SMOKE: "verify" } });

const SMOKE_DB = "collection-release-smoke-run_42-a.db";

describe("release smoke-test database names", () => {
  it("are accepted by the host only in the smoke-test mode, and never beyond 80 token characters", async () => {
    const db = await Database.load(`sqlite:${SMOKE_DB}`);
    await db.execute("CREATE TABLE IF NOT EXISTS t (x)");
    await expect(
      invoke("exec_atomic_batch", {
        dbName: SMOKE_DB,
        statements: [{ sql: "INSERT INTO t VALUES ($1)", params: [1] }],
      }),
    ).resolves.toBeNull();
    for (const name of [
      `collection-release-smoke-${"a".repeat(81)}.db`,
      "collection-release-smoke-.db",
    ]) {
      await expect(invoke("exec_atomic_batch", { dbName: name, statements: [] })).rejects.toBe(
        `atomic-unavailable: refusing unexpected db: ${name}`,
      );
    }
  });

  it("are configured on the page only before storage opens", async () => {
    expect(() => configureReleaseSmokeDb("collection-release-smoke-a/b.db")).toThrow(
      "unsafe release-smoke DB name: collection-release-smoke-a/b.db",
    );
    configureReleaseSmokeDb(SMOKE_DB);
    expect(collectionDbName()).toBe(SMOKE_DB);
    await openCollection();
    expect(() => configureReleaseSmokeDb(SMOKE_DB)).toThrow(
      "release-smoke DB must be configured before storage opens",
    );
  });
});
