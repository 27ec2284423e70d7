// One full backup run (snapshot, media mirror, finish, prune, external copy)
// and the single-flight entry that every risky operation calls first: while
// a backup runs, every caller shares its result, so two snapshots are never
// written at once.

import { invoke } from "../platform";
import { dbSelect } from "../storage/connection";
import { isBackupMediaEnabled } from "./backupSettings";
import { mirrorBackupsTo, readExternalBackupSettings } from "./externalBackup";
import { clearLaunchFailure } from "./launchFailure";
import { BACKUP_RETENTION_DEFAULT, clampBackupRetention } from "./retention";
import { createScratchSnapshot, finalizeBackup, pruneBackups } from "./snapshots";

export interface BackupSettings {
  autoEnabled: boolean;
  intervalHours: number;
  keep: number;
}

export const BACKUP_DEFAULTS: Readonly<BackupSettings> = Object.freeze({
  autoEnabled: true,
  intervalHours: 24,
  keep: BACKUP_RETENTION_DEFAULT,
});

export const BACKUP_INTERVAL_MIN = 1;
export const BACKUP_INTERVAL_MAX = 168;

/** Interval hours from a number or stored text ("" counts as 0): integer part held to 1..168, 24 when no number. */
export function clampBackupInterval(value: number | string): number {
  const n = Math.trunc(typeof value === "number" ? value : Number(value));
  if (!Number.isFinite(n)) return BACKUP_DEFAULTS.intervalHours;
  return Math.min(BACKUP_INTERVAL_MAX, Math.max(BACKUP_INTERVAL_MIN, n));
}

/**
 * The schedule from `local_settings`, over the defaults. An empty stored
 * text means the default here as on the settings screen, not 0 (which would
 * clamp to hourly backups and 3 kept).
 */
export async function readBackupSettings(): Promise<BackupSettings> {
  const rows = await dbSelect<{ key: string; value: unknown }>(
    "SELECT key, value FROM local_settings WHERE key IN ('backup_auto_enabled', 'backup_interval_hours', 'backup_retention_count')",
  );
  const settings = { ...BACKUP_DEFAULTS };
  for (const { key, value } of rows) {
    const text = value == null ? "" : String(value);
    if (key === "backup_auto_enabled") settings.autoEnabled = text !== "false";
    else if (text.trim() === "") continue;
    else if (key === "backup_interval_hours") settings.intervalHours = clampBackupInterval(text);
    else if (key === "backup_retention_count") settings.keep = clampBackupRetention(text);
  }
  return settings;
}

/** Copies the backups to the external folder when one is set and copying is automatic; only warns on failure. */
async function copyToExternalFolder(): Promise<void> {
  try {
    const external = await readExternalBackupSettings();
    if (external.dir !== "" && external.auto) await mirrorBackupsTo(external.dir);
  } catch (error) {
    console.warn("[backup] external mirror failed (drive unavailable?):", error);
  }
}

/**
 * One full backup with the given settings, or the stored ones. Fails with
 * the first failing step before the external copy; the scratch snapshot of
 * a failed run stays in `backups`, where it is never taken for a backup.
 */
export async function runBackup(settings?: BackupSettings): Promise<void> {
  const use = settings ?? (await readBackupSettings());
  const scratchPath = await createScratchSnapshot();
  if (await isBackupMediaEnabled()) {
    await invoke<number>("sync_media_mirror_for_snapshot", { snapshotPath: scratchPath });
  }
  await finalizeBackup(scratchPath);
  await pruneBackups(use.keep);
  await copyToExternalFolder();
  clearLaunchFailure();
}

let running: Promise<void> | null = null;

/** Single flight: callers during a run share its result; a call after it settles starts anew. */
export function runBackupOnce(settings?: BackupSettings): Promise<void> {
  if (running) return running;
  const run = runBackup(settings).finally(() => {
    if (running === run) running = null;
  });
  running = run;
  return run;
}

/** The backup taken before anything destructive, and by "Back up now": settings read afresh. */
export function safetyBackup(): Promise<void> {
  return runBackupOnce();
}
