// Restore, export and import from the page against the real host: the
// safety backup first, the collection closed and reopened on the new file,
// the receiving device's own settings kept.

import { execFileSync } from "node:child_process";
import {
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it, vi } from "vitest";
import { dbExecute, dbSelect, openCollection } from "../storage/connection";
import { useHarness } from "../test/harness";
import { safetyBackup } from "./backupRun";
import {
  defaultExportName,
  exportCollection,
  IMPORT_INTEGRITY_FAILURE,
  importCollection,
} from "./portable";
import { restoreDialogDate } from "./RestoreDialog";
import { restoreBackup, restoreReleaseSmokeBackup } from "./restore";
import { listBackups } from "./snapshots";

useHarness();
const work = mkdtempSync(join(tmpdir(), "qv-transfer-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));
// The harness has no process to relaunch: the fallback is taken and said.
vi.spyOn(console, "warn").mockImplementation(() => undefined);

const limit = async () =>
  (
    await dbSelect<{ value: string }>("SELECT value FROM settings WHERE key = 'review_daily_limit'")
  )[0]?.value;

describe("restore", () => {
  it("takes a safety backup, then the collection reopens on the restored file", async () => {
    await openCollection();
    await dbExecute(
      "INSERT INTO settings(key, value, modified) VALUES ('review_daily_limit', '11', 1)",
    );
    await safetyBackup();
    const [point] = await listBackups();
    await dbExecute("UPDATE settings SET value = '22' WHERE key = 'review_daily_limit'");

    await restoreBackup(point?.name ?? "");
    expect(await limit()).toBe("11");
    expect((await listBackups()).length).toBe(2);
    expect(console.warn).toHaveBeenCalledWith(
      "[backup] process relaunch failed; falling back to webview reload:",
      expect.anything(),
    );
  });

  it("a failed restore leaves the collection usable", async () => {
    await expect(restoreBackup("no-such.zip")).rejects.toBe("backup not found: no-such.zip");
    expect(await limit()).toBe("11");
  });

  it("the release smoke test restores only its own backups", async () => {
    await expect(restoreReleaseSmokeBackup("1717171717.zip")).rejects.toThrow(
      "refusing to restore non-smoke backup from release smoke: 1717171717.zip",
    );
  });
});

describe("export and import", () => {
  it("exports a portable archive that imports back, keeping this device's settings", async () => {
    await dbExecute("INSERT INTO local_settings(key, value, modified) VALUES ('theme', 'dark', 5)");
    const before = (await listBackups()).length;
    const dest = join(work, defaultExportName(new Date(Date.UTC(2024, 1, 29, 23, 30))));
    expect(dest.endsWith("quorvale-collection-2024-02-29.zip")).toBe(true);
    await exportCollection(dest);
    expect(existsSync(dest)).toBe(true);
    expect((await listBackups()).length).toBe(before + 1);

    await dbExecute("UPDATE settings SET value = '33' WHERE key = 'review_daily_limit'");
    await dbExecute("UPDATE local_settings SET value = 'light', modified = 6 WHERE key = 'theme'");
    await importCollection(dest);
    expect(await limit()).toBe("11");
    expect(
      await dbSelect("SELECT value, modified FROM local_settings WHERE key = 'theme'"),
    ).toEqual([{ value: "light", modified: 6 }]);
    // The program's schema step gave the imported file its full-text triggers back.
    const triggers = await dbSelect<{ n: number }>(
      "SELECT count(*) AS n FROM sqlite_master WHERE type = 'trigger' AND name LIKE '%fts%'",
    );
    expect(triggers[0]?.n).toBeGreaterThan(0);
  });

  it("refuses an archive whose database fails the integrity check, changing nothing", async () => {
    const db = join(work, "collection.db");
    execFileSync("sqlite3", [db], {
      input:
        "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '', modified INTEGER NOT NULL DEFAULT 0);" +
        "CREATE TABLE local_settings(key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '', modified INTEGER NOT NULL DEFAULT 0);" +
        "CREATE TABLE filler(body TEXT);" +
        "INSERT INTO filler SELECT printf('%.*c', 500, 'f') FROM generate_series(1, 200);",
    });
    // A few bytes of a page overwritten: the check reports problems.
    const damaged = Buffer.alloc(20, "Z");
    const fd = openSync(db, "r+");
    writeSync(fd, damaged, 0, damaged.length, 24580);
    closeSync(fd);
    const zip = join(work, "damaged.zip");
    execFileSync("zip", ["-q", "-j", zip, db]);
    const backups = (await listBackups()).length;
    await expect(importCollection(zip)).rejects.toThrow(IMPORT_INTEGRITY_FAILURE);
    expect(await limit()).toBe("11");
    expect((await listBackups()).length).toBe(backups);
  });

  it("names what is wrong with an archive that is no collection", async () => {
    const text = join(work, "notes.zip");
    writeFileSync(join(work, "notes.txt"), "just notes");
    execFileSync("zip", ["-q", "-j", text, join(work, "notes.txt")]);
    await expect(importCollection(text)).rejects.toBe(
      "import file has no collection.db — not an Quorvale collection",
    );
  });
});

describe("restore dialog", () => {
  it("shows a backup's date, or its bare name when it starts with no number", () => {
    expect(restoreDialogDate("notes.zip")).toBe("notes.zip");
    expect(restoreDialogDate("1717171717-beforeimport2.zip")).toMatch(/2024/);
  });
});
