import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { Database, invoke } from "../platform";
import { useHarness } from "../test/harness";
import { execAtomicBatchWithFallback, lastAtomicBatchMode, runAtomicBatch } from "./atomicBatch";
import { dbSelect } from "./connection";
import { runSerialized } from "./serializer";

const harness = useHarness();

async function collection(): Promise<Database> {
  const db = await Database.load("sqlite:collection.db");
  await db.execute("CREATE TABLE IF NOT EXISTS cards (id TEXT PRIMARY KEY, due INTEGER NOT NULL)");
  await db.execute(
    "CREATE TABLE IF NOT EXISTS log (id INTEGER PRIMARY KEY, card TEXT NOT NULL REFERENCES cards(id))",
  );
  await db.execute("CREATE TABLE IF NOT EXISTS vals (a, b, c)");
  return db;
}

function batch(statements: unknown[], dbName = "collection.db"): Promise<unknown> {
  return invoke("exec_atomic_batch", { dbName, statements });
}

async function rejection(p: Promise<unknown>): Promise<string> {
  try {
    await p;
  } catch (e) {
    return String(e);
  }
  throw new Error("expected a failure");
}

describe("exec_atomic_batch", () => {
  it("rolls back everything when a required change finds no row", async () => {
    const db = await collection();
    const text = await rejection(
      batch([
        {
          sql: "UPDATE cards SET due = 1 WHERE id = $1",
          params: ["missing"],
          requireChanges: true,
        },
        { sql: "INSERT INTO cards VALUES ($1, $2)", params: ["c-late", 5] },
      ]),
    );
    expect(text).toBe("atomic-sql: statement 0: required row was not found");
    expect(await db.select("SELECT * FROM cards WHERE id = 'c-late'")).toEqual([]);
  });

  it("rolls back statement 0 when statement 1 violates a constraint", async () => {
    const db = await collection();
    const text = await rejection(
      batch([
        { sql: "INSERT INTO cards VALUES ($1, $2)", params: ["c1", 10] },
        { sql: "INSERT INTO log (card) VALUES ($1)", params: ["no-such-card"] },
      ]),
    );
    expect(text).toMatch(/^atomic-sql: statement 1: .*FOREIGN KEY constraint failed/);
    expect(await db.select("SELECT * FROM cards WHERE id = 'c1'")).toEqual([]);
  });

  it("commits a grade-shaped batch", async () => {
    const db = await collection();
    await db.execute("INSERT INTO cards VALUES ('g1', 1)");
    await batch([
      { sql: "UPDATE cards SET due = $1 WHERE id = $2", params: [99, "g1"], requireChanges: true },
      { sql: "INSERT INTO log (card) VALUES ($1)", params: ["g1"] },
    ]);
    expect(await db.select("SELECT due FROM cards WHERE id = 'g1'")).toEqual([{ due: 99 }]);
    expect(await db.select("SELECT card FROM log WHERE card = 'g1'")).toEqual([{ card: "g1" }]);
  });

  it.each([
    { value: true, type: "integer", stored: 1 },
    { value: false, type: "integer", stored: 0 },
    { value: null, type: "null", stored: null },
    { value: 2 ** 53, type: "integer", stored: 2 ** 53 },
    { value: 1.5, type: "real", stored: 1.5 },
    { value: "text", type: "text", stored: "text" },
    { value: [1, 2], type: "text", stored: "[1,2]" },
    { value: { k: "v" }, type: "text", stored: '{"k":"v"}' },
  ])("binds $value as $type", async ({ value, type, stored }) => {
    const db = await collection();
    await db.execute("DELETE FROM vals");
    await batch([{ sql: "INSERT INTO vals (a) VALUES ($1)", params: [value] }]);
    expect(await db.select("SELECT typeof(a) AS t, a FROM vals")).toEqual([{ t: type, a: stored }]);
  });

  it("binds 2^63 (beyond the 64-bit range) as the nearest REAL", async () => {
    // JavaScript cannot write 2^63 as an exact integer literal, so send the raw line.
    const db = await collection();
    await db.execute("DELETE FROM vals");
    await invoke("exec_atomic_batch", {
      dbName: "collection.db",
      statements: [{ sql: "INSERT INTO vals (a) VALUES ($1)", params: [2 ** 63] }],
    });
    const rows = await db.select<{ t: string; a: number }>("SELECT typeof(a) AS t, a FROM vals");
    expect(rows).toEqual([{ t: "real", a: 9.223372036854776e18 }]);
  });

  it("binds $n by its number, also repeated and out of order", async () => {
    const db = await collection();
    await db.execute("DELETE FROM vals");
    await batch([
      { sql: "INSERT INTO vals (a, b, c) VALUES ($2, $2, $1)", params: ["one", "two"] },
    ]);
    expect(await db.select("SELECT a, b, c FROM vals")).toEqual([{ a: "two", b: "two", c: "one" }]);
  });

  it("accepts an empty list", async () => {
    await collection();
    await expect(batch([])).resolves.toBeNull();
  });

  it("never creates a missing collection", async () => {
    const text = await rejection(batch([], "collection-dev.db"));
    const file = join(harness.appDataDir, "collection-dev.db");
    expect(text).toBe(`atomic-unavailable: collection not found: ${file}`);
    expect(existsSync(file)).toBe(false);
  });

  it.each([
    ["COLLECTION.db"],
    ["Collection.DB"],
    ["../collection.db"],
    ["sub/collection.db"],
    ["/tmp/collection.db"],
    ["collection.db.bak"],
    ["collection-release-smoke-abc.db"],
    [`collection-release-smoke-${"a".repeat(81)}.db`],
  ])("refuses the database name %s", async (name) => {
    expect(await rejection(batch([], name))).toBe(
      `atomic-unavailable: refusing unexpected db: ${name}`,
    );
  });

  it("refuses a statement list of the wrong shape before opening anything", async () => {
    const text = await rejection(batch([{ sql: "SELECT 1" }]));
    expect(text).toMatch(/^invalid args `statements` for command `exec_atomic_batch`: /);
  });

  it("answers atomic-unavailable: begin after the busy timeout while another process writes", async () => {
    await collection();
    const file = join(harness.appDataDir, "collection.db");
    const holder = spawn("sqlite3", [file], { stdio: ["pipe", "pipe", "inherit"] });
    holder.stdin.write(
      "BEGIN IMMEDIATE;\nINSERT INTO vals (a) VALUES ('held');\nSELECT 'locked';\n",
    );
    await new Promise<void>((resolve) => holder.stdout.once("data", () => resolve()));
    const started = Date.now();
    const text = await rejection(batch([{ sql: "DELETE FROM vals", params: [] }]));
    const waited = Date.now() - started;
    holder.stdin.end("ROLLBACK;\n");
    await new Promise((r) => holder.on("exit", r));
    expect(text).toMatch(/^atomic-unavailable: begin: database is locked/);
    expect(waited).toBeGreaterThanOrEqual(4500);
  });
});

describe("runAtomicBatch", () => {
  it("does not fall back after a failure inside the transaction", async () => {
    await dbSelect("CREATE TABLE IF NOT EXISTS t (x)");
    await expect(
      runSerialized(() =>
        runAtomicBatch([{ sql: "UPDATE t SET x = 1", params: [], requireChanges: true }]),
      ),
    ).rejects.toBe("atomic-sql: statement 0: required row was not found");
    await runSerialized(() => runAtomicBatch([{ sql: "INSERT INTO t VALUES ($1)", params: [1] }]));
    expect(lastAtomicBatchMode()).toBe("atomic");
  });

  it("falls back statement by statement when the host cannot find the collection", async () => {
    // The host never creates a collection: a missing file makes the batch
    // unavailable, and the statements then run one by one on the page's own
    // connection (here the connection of another file, to keep the missing one missing).
    const db = await collection();
    await db.execute("DELETE FROM vals");
    const deps = {
      invoke: (cmd: string, args: Record<string, unknown>) => invoke(cmd, args),
      exec: (sql: string, params: unknown[]) => db.execute(sql, params),
      dbName: "collection-dev.db",
    };
    const statements = [
      { sql: "INSERT INTO vals (a) VALUES ($1)", params: [3], requireChanges: true },
      { sql: "UPDATE vals SET b = $1 WHERE a = 999", params: [4], requireChanges: true },
    ];
    const missing = join(harness.appDataDir, "collection-dev.db");
    await expect(
      execAtomicBatchWithFallback(deps, statements, { requireAtomic: true }),
    ).rejects.toBe(`atomic-unavailable: collection not found: ${missing}`);
    expect(await db.select("SELECT a FROM vals")).toEqual([]);

    // requireChanges is not checked in the fallback.
    await expect(execAtomicBatchWithFallback(deps, statements)).resolves.toBe(
      "serialized-fallback",
    );
    expect(await db.select("SELECT a, b FROM vals")).toEqual([{ a: 3, b: null }]);
  });
});

describe("runSerialized", () => {
  it("runs the next job after a failed one settles, each caller getting its own outcome", async () => {
    const order: string[] = [];
    let releaseFirst: () => void = () => {};
    const first = runSerialized(
      () =>
        new Promise<never>((_, reject) => {
          releaseFirst = () => {
            order.push("first settles");
            reject(new Error("first failed"));
          };
        }),
    );
    const second = runSerialized(async () => {
      order.push("second runs");
      return 2;
    });
    await Promise.resolve();
    expect(order).toEqual([]);
    releaseFirst();
    await expect(first).rejects.toThrow("first failed");
    await expect(second).resolves.toBe(2);
    expect(order).toEqual(["first settles", "second runs"]);
  });
});
