// One full backup run (snapshot, finish, prune) and the single-flight entry
// that every risky operation calls first: while a backup runs, every caller
// shares its result, so two snapshots are never written at once.

import { dbSelect } from "../storage/connection";
import { BACKUP_RETENTION_DEFAULT, clampBackupRetention } from "./retention";
import { createScratchSnapshot, finalizeBackup, pruneBackups } from "./snapshots";

export interface BackupSettings {
  autoEnabled: boolean;
  intervalHours: number;
  keep: number;
}

export const BACKUP_DEFAULTS: BackupSettings = {
  autoEnabled: true,
  intervalHours: 24,
  keep: BACKUP_RETENTION_DEFAULT,
};

/** Interval hours from a stored text ("" counts as 0): integer part held to 1..168, 24 when no number. */
export function clampBackupInterval(value: number | string): number {
  const n = Math.trunc(typeof value === "number" ? value : Number(value));
  if (!Number.isFinite(n)) return BACKUP_DEFAULTS.intervalHours;
  return Math.min(168, Math.max(1, n));
}

export async function readBackupSettings(): Promise<BackupSettings> {
  const rows = await dbSelect<{ key: string; value: string }>(
    "SELECT key, value FROM local_settings WHERE key IN ('backup_auto_enabled', 'backup_interval_hours', 'backup_retention_count')",
  );
  const settings = { ...BACKUP_DEFAULTS };
  for (const { key, value } of rows) {
    if (key === "backup_auto_enabled") settings.autoEnabled = value !== "false";
    else if (key === "backup_interval_hours") settings.intervalHours = clampBackupInterval(value);
    else if (key === "backup_retention_count") settings.keep = clampBackupRetention(value);
  }
  return settings;
}

/** One full backup with the given settings, or the stored ones. */
export async function runBackup(settings?: BackupSettings): Promise<void> {
  const use = settings ?? (await readBackupSettings());
  const scratch = await createScratchSnapshot();
  await finalizeBackup(scratch);
  await pruneBackups(use.keep);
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

/** The backup taken before anything destructive: settings read afresh. */
export function safetyBackup(): Promise<void> {
  return runBackupOnce();
}
