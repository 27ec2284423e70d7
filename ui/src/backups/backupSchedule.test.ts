// The backup schedule against the real host: when the launch takes a
// backup, what the health reports, the single-flight run, the media mirror
// and external copy inside a run, and the page's cleanup and mirror calls.

import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { syncMediaMirror } from "../media/mediaMirror";
import { dbExecute, openCollection } from "../storage/connection";
import { useHarness } from "../test/harness";
import { autoBackupAtLaunch, checkBackupHealth } from "./backupHealth";
import { readBackupSettings, runBackup, runBackupOnce, safetyBackup } from "./backupRun";
import { listExternalBackups, mirrorBackupsTo } from "./externalBackup";
import { clearLaunchFailure } from "./launchFailure";
import { cleanUnusedMedia, previewMediaCleanup } from "./mediaCleanup";
import { listBackups } from "./snapshots";

const harness = useHarness();
const app = harness.appDataDir;
const backups = join(app, "backups");
const work = mkdtempSync(join(tmpdir(), "qv-schedule-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const HOUR = 3600;
const now = () => Math.floor(Date.now() / 1000);

async function setLocal(key: string, value: string | null): Promise<void> {
  await dbExecute("DELETE FROM local_settings WHERE key = $1", [key]);
  if (value !== null) {
    await dbExecute("INSERT INTO local_settings(key, value, modified) VALUES ($1, $2, 0)", [
      key,
      value,
    ]);
  }
}

function write(path: string, bytes: string): void {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
}

/** A fresh backups folder holding finished backups of the given ages (hours). */
function backupsAged(...hours: number[]): string[] {
  rmSync(backups, { recursive: true, force: true });
  mkdirSync(backups, { recursive: true });
  const names = hours.map((h) => `${now() - h * HOUR}.zip`);
  for (const name of names) writeFileSync(join(backups, name), "an older backup");
  return names;
}

const zipNames = () => readdirSync(backups).filter((n) => n.endsWith(".zip"));

beforeAll(async () => {
  await openCollection();
});

beforeEach(async () => {
  clearLaunchFailure();
  for (const key of [
    "backup_auto_enabled",
    "backup_interval_hours",
    "backup_retention_count",
    "backup_include_media",
    "external_backup_dir",
    "external_backup_auto",
  ]) {
    await setLocal(key, null);
  }
  rmSync(join(app, "media"), { recursive: true, force: true });
  await dbExecute("DELETE FROM media");
});

describe("readBackupSettings", () => {
  it.each([
    { stored: {}, read: { autoEnabled: true, intervalHours: 24, keep: 10 } },
    {
      stored: { backup_interval_hours: "500", backup_retention_count: "1" },
      read: { autoEnabled: true, intervalHours: 168, keep: 3 },
    },
    {
      stored: { backup_interval_hours: "abc", backup_retention_count: "12.7" },
      read: { autoEnabled: true, intervalHours: 24, keep: 12 },
    },
    {
      title: "empty texts mean the defaults, not 0",
      stored: { backup_interval_hours: "", backup_retention_count: " " },
      read: { autoEnabled: true, intervalHours: 24, keep: 10 },
    },
    {
      stored: { backup_auto_enabled: "false" },
      read: { autoEnabled: false, intervalHours: 24, keep: 10 },
    },
    {
      stored: { backup_auto_enabled: "FALSE" },
      read: { autoEnabled: true, intervalHours: 24, keep: 10 },
    },
  ])("$stored", async ({ stored, read }) => {
    for (const [key, value] of Object.entries(stored)) await setLocal(key, value);
    expect(await readBackupSettings()).toEqual(read);
  });
});

describe("automatic backup at launch", () => {
  it.each([
    { title: "no backups: one is taken", ages: [], taken: 1 },
    { title: "newest 23 hours old with a daily interval: none", ages: [23, 100], taken: 0 },
    { title: "newest 25 hours old: one is taken", ages: [25], taken: 1 },
  ])("$title", async ({ ages, taken }) => {
    const before = backupsAged(...ages);
    await autoBackupAtLaunch();
    expect(zipNames().length - before.length).toBe(taken);
    expect(await checkBackupHealth()).toEqual({ ok: true });
  });

  it("takes none with automatic backups off, and calls that healthy", async () => {
    await setLocal("backup_auto_enabled", "false");
    backupsAged(24 * 30);
    await autoBackupAtLaunch();
    expect(zipNames()).toHaveLength(1);
    expect(await checkBackupHealth()).toEqual({ ok: true });
  });

  it("keeps a failure for the health check, which it outranks staleness in, until a backup succeeds", async () => {
    backupsAged(96);
    // The media mirror's folder is a file: the run fails before finishing.
    await dbExecute("INSERT INTO media(id, path) VALUES ('m1', 'images/a.png')");
    write(join(app, "media/images/a.png"), "a");
    write(join(backups, "media"), "in the way");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    try {
      await autoBackupAtLaunch();
      expect(warn).toHaveBeenCalledWith("[backup] auto-backup failed:", expect.anything());
    } finally {
      warn.mockRestore();
    }
    expect(zipNames()).toHaveLength(1);
    const health = await checkBackupHealth();
    expect(health).toEqual({
      ok: false,
      reason: "launch-failed",
      detail: expect.stringMatching(/^copy referenced media: /),
    });

    rmSync(join(backups, "media"));
    await safetyBackup();
    expect(await checkBackupHealth()).toEqual({ ok: true });
    expect(readFileSync(join(backups, "media/images/a.png"), "utf8")).toBe("a");
  });
});

describe("backup health", () => {
  it.each([
    { interval: null, hours: 80, detail: "newest backup is 3 days old" },
    { interval: "6", hours: 20, detail: "newest backup is 0 days old" },
    { interval: "6", hours: 17.9, detail: null },
    { interval: null, hours: 71.9, detail: null },
  ])("interval $interval, newest $hours hours old", async ({ interval, hours, detail }) => {
    await setLocal("backup_interval_hours", interval);
    backupsAged(hours);
    expect(await checkBackupHealth()).toEqual(
      detail === null ? { ok: true } : { ok: false, reason: "stale", detail },
    );
  });
});

describe("backup runs", () => {
  it("shares one run among callers that ask while it runs", async () => {
    backupsAged();
    const calls = [runBackupOnce(), runBackupOnce(), safetyBackup()];
    expect(new Set(calls).size).toBe(1);
    await Promise.all(calls);
    expect(zipNames()).toHaveLength(1);
    await runBackupOnce();
    expect(zipNames()).toHaveLength(2);
  });

  it("mirrors the media a backup needs only while media backup is on", async () => {
    backupsAged();
    await dbExecute("INSERT INTO media(id, path) VALUES ('m1', 'images/a.png')");
    write(join(app, "media/images/a.png"), "a");
    write(join(app, "media/images/loose.png"), "unreferenced");
    await setLocal("backup_include_media", "false");
    await runBackup();
    expect(existsSync(join(backups, "media"))).toBe(false);
    await setLocal("backup_include_media", null);
    await runBackup();
    expect(readdirSync(join(backups, "media/images"))).toEqual(["a.png"]);
  });

  it("prunes to the kept count and copies to the external folder afterwards", async () => {
    backupsAged(50, 40, 30, 20);
    await setLocal("backup_retention_count", "3");
    const drive = join(work, "drive");
    mkdirSync(drive, { recursive: true });
    await setLocal("external_backup_dir", drive);
    await runBackup();
    expect(zipNames()).toHaveLength(3);
    expect((await listExternalBackups(drive)).map((e) => e.name)).toEqual(
      (await listBackups()).map((e) => e.name),
    );

    await setLocal("external_backup_auto", "false");
    backupsAged(1);
    await runBackup();
    expect(await listExternalBackups(drive)).toHaveLength(3);
  });

  it("counts a backup whose external copy fails as successful", async () => {
    backupsAged(100);
    await setLocal("external_backup_dir", join(work, "unplugged-drive"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    try {
      await runBackup();
      expect(warn).toHaveBeenCalledWith(
        "[backup] external mirror failed (drive unavailable?):",
        "create external dir: No such file or directory (os error 2)",
      );
    } finally {
      warn.mockRestore();
    }
    expect(zipNames()).toHaveLength(2);
    expect(existsSync(join(work, "unplugged-drive"))).toBe(false);
    expect(await checkBackupHealth()).toEqual({ ok: true });
  });
});

describe("external folder", () => {
  it("copies new files only and lists the folder's backups", async () => {
    const names = backupsAged(3, 2);
    const drive = join(work, "usb");
    mkdirSync(drive, { recursive: true });
    expect(await mirrorBackupsTo(drive)).toBe(2);
    expect(await mirrorBackupsTo(drive)).toBe(0);
    expect((await listExternalBackups(drive)).map((e) => e.name)).toEqual(names.reverse());
    expect(await listExternalBackups(join(drive, "Quorvale-Backups"))).toEqual([]);
  });
});

describe("bulk media mirror", () => {
  it("copies what the mirror lacks while media backup is on, and only warns on failure", async () => {
    backupsAged();
    write(join(app, "media/anki/1700000000/x.jpg"), "x");
    await setLocal("backup_include_media", "false");
    await syncMediaMirror();
    expect(existsSync(join(backups, "media"))).toBe(false);

    await setLocal("backup_include_media", null);
    await syncMediaMirror();
    expect(readFileSync(join(backups, "media/anki/1700000000/x.jpg"), "utf8")).toBe("x");

    rmSync(join(backups, "media"), { recursive: true });
    write(join(backups, "media"), "in the way");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    try {
      await syncMediaMirror();
      expect(warn).toHaveBeenCalledWith(
        "[media] bulk mirror failed (will be caught by next backup sync):",
        expect.stringMatching(/^create mirror: /),
      );
    } finally {
      warn.mockRestore();
      rmSync(join(backups, "media"));
    }
  });
});

describe("media cleanup from the page", () => {
  it("previews without changes, then moves an old unused file to the trash", async () => {
    backupsAged();
    await dbExecute("INSERT INTO media(id, path) VALUES ('m1', 'images/used.png')");
    write(join(app, "media/images/used.png"), "used");
    write(join(app, "media/images/unused.png"), "unused");
    write(join(app, "media/images/fresh.png"), "written a moment ago");
    const twoDaysAgo = now() - 48 * HOUR;
    for (const name of ["used.png", "unused.png"]) {
      utimesSync(join(app, "media/images", name), twoDaysAgo, twoDaysAgo);
    }

    const preview = await previewMediaCleanup();
    expect(preview).toMatchObject({ unused_files: 1, unused_bytes: 6, trashed_files: 0 });
    expect(readdirSync(join(app, "media/images")).sort()).toEqual([
      "fresh.png",
      "unused.png",
      "used.png",
    ]);
    expect(readdirSync(backups).filter((n) => n.endsWith(".dbtmp"))).toEqual([]);

    const done = await cleanUnusedMedia();
    expect(done).toMatchObject({ trashed_files: 1, trashed_bytes: 6, repaired_backup_files: 1 });
    expect(readFileSync(join(done.trash_dir, "media/images/unused.png"), "utf8")).toBe("unused");
    expect(readdirSync(join(app, "media/images")).sort()).toEqual(["fresh.png", "used.png"]);
    expect(readFileSync(join(backups, "media/images/used.png"), "utf8")).toBe("used");
  });
});
