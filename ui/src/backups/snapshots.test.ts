import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { dbExecute, dbSelect, openCollection } from "../storage/connection";
import { useHarness } from "../test/harness";
import { clampBackupRetention } from "./retention";
import { createScratchSnapshot, finalizeBackup, listBackups, pruneBackups } from "./snapshots";

// A data folder with a single quote in its path: the snapshot target must
// reach SQLite whole.
const dataHome = mkdtempSync(join(tmpdir(), "qv-o'brien-"));
const harness = useHarness({ dataHome });
const backups = join(harness.appDataDir, "backups");
afterAll(() => rmSync(dataHome, { recursive: true, force: true }));

function sqlite(file: string, sql: string): string {
  return execFileSync("sqlite3", ["-batch", file], { input: sql, encoding: "utf8" });
}

describe("backup snapshots", () => {
  it("snapshots the open collection at the host's scratch path and finishes it", async () => {
    await openCollection();
    await dbExecute("INSERT INTO settings(key, value, modified) VALUES ($1, $2, $3)", [
      "review_daily_limit",
      "77",
      1,
    ]);

    const path = await createScratchSnapshot("Before Import 2");
    expect(path.startsWith(`${backups}/`)).toBe(true);
    expect(path).toMatch(/\/\d+-beforeimport2\.dbtmp$/);
    expect(sqlite(path, "SELECT value FROM settings WHERE key = 'review_daily_limit';")).toBe(
      "77\n",
    );

    await finalizeBackup(path);
    const [entry, ...rest] = await listBackups();
    expect(rest).toEqual([]);
    expect(entry).toEqual({
      name: expect.stringMatching(/^\d+-beforeimport2\.zip$/),
      size_kb: expect.any(Number),
      timestamp_secs: Number(path.slice(path.lastIndexOf("/") + 1).split("-")[0]),
      label: "beforeimport2",
    });
    // The collection stays open and usable afterwards.
    expect(
      await dbSelect("SELECT count(*) AS n FROM settings WHERE key = 'review_daily_limit'"),
    ).toEqual([{ n: 1 }]);
  });

  it("answers the page's queries while a snapshot is being written", async () => {
    // Some 48 MB to copy, so the snapshot takes a while on any machine.
    await dbExecute("CREATE TABLE bulk(b BLOB)");
    await dbExecute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 48) INSERT INTO bulk SELECT randomblob(1048576) FROM n",
    );
    let snapshotDone = false;
    const snapshot = createScratchSnapshot().then((path) => {
      snapshotDone = true;
      return path;
    });
    // The write lands in the collection while the copy reads its own snapshot.
    await dbExecute("INSERT INTO settings(key, value, modified) VALUES ('bulk_marker', 'x', 1)");
    expect(await dbSelect("SELECT count(*) AS n FROM bulk")).toEqual([{ n: 48 }]);
    expect(snapshotDone).toBe(false);
    const path = await snapshot;
    expect(sqlite(path, "SELECT count(*) FROM bulk;")).toBe("48\n");
    expect(sqlite(path, "PRAGMA integrity_check;")).toBe("ok\n");
    rmSync(path);
    await dbExecute("DROP TABLE bulk");
  });

  it("names an unlabelled snapshot by its time alone, never reusing a taken name", async () => {
    const first = await createScratchSnapshot();
    const second = await createScratchSnapshot();
    expect(first).toMatch(/\/\d+\.dbtmp$/);
    expect(second).not.toBe(first);
    rmSync(first);
    rmSync(second);
  });

  it("lists newest first and prunes within the allowed range", async () => {
    rmSync(backups, { recursive: true, force: true });
    mkdirSync(backups);
    for (let t = 1; t <= 60; t++) writeFileSync(join(backups, `${t}.zip`), "x");
    writeFileSync(join(backups, "99.dbtmp"), "scratch");

    const listed = await listBackups();
    expect(listed.map((e) => e.timestamp_secs).slice(0, 3)).toEqual([60, 59, 58]);
    expect(listed).toHaveLength(60);

    await pruneBackups(100); // held to 50
    expect(await listBackups()).toHaveLength(50);
    await pruneBackups(Number.NaN); // no number: the default 10
    expect(await listBackups()).toHaveLength(10);
    await pruneBackups(1); // held to 3
    expect((await listBackups()).map((e) => e.name)).toEqual(["60.zip", "59.zip", "58.zip"]);
  });
});

describe("clampBackupRetention", () => {
  it.each([
    [10, 10],
    [1, 3],
    [-5, 3],
    [51, 50],
    [12.9, 12],
    ["20", 20],
    ["", 3],
    ["abc", 10],
    [Number.POSITIVE_INFINITY, 10],
    ["1e3", 50],
  ] as Array<[number | string, number]>)("%j keeps %i", (value, kept) => {
    expect(clampBackupRetention(value)).toBe(kept);
  });
});
