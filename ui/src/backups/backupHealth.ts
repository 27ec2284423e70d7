// When backups happen and whether they are healthy: the automatic backup at
// launch (taken when the newest one is older than the chosen interval) and
// the health that the frame's chip, the settings tile and the Backups
// section show.

import { failureText } from "../platform";
import { type BackupSettings, readBackupSettings, runBackupOnce } from "./backupRun";
import { clearLaunchFailure, getLaunchFailure, setLaunchFailure } from "./launchFailure";
import { listBackups } from "./snapshots";

export type BackupHealth =
  { ok: true } | { ok: false; reason: "launch-failed" | "stale"; detail: string };

const HOUR = 3600;
const DAY = 86_400;

/** Three missed intervals: the age past which the newest backup counts as stale. */
export function backupStaleSeconds(intervalHours: number): number {
  return intervalHours * 3 * HOUR;
}

function nowSeconds(): number {
  return Math.floor(Date.now() / 1000);
}

/** Age in seconds of the newest backup, or null when there is none. */
async function newestBackupAge(): Promise<number | null> {
  const [newest] = await listBackups();
  return newest === undefined ? null : nowSeconds() - newest.timestamp_secs;
}

/**
 * Run once when the frame mounts: a backup when automatic backups are on
 * and there is none younger than the interval. A failure is kept for the
 * health check (and the console), never thrown: it must not block the launch.
 */
export async function autoBackupAtLaunch(): Promise<void> {
  try {
    const settings: BackupSettings = await readBackupSettings();
    if (!settings.autoEnabled) {
      clearLaunchFailure();
      return;
    }
    const age = await newestBackupAge();
    if (age !== null && age < settings.intervalHours * HOUR) return;
    await runBackupOnce(settings);
  } catch (error) {
    setLaunchFailure(failureText(error));
    console.warn("[backup] auto-backup failed:", error);
  }
}

/** Healthy unless this launch's backup failed or the newest backup is stale; no backups at all is healthy. */
export async function checkBackupHealth(): Promise<BackupHealth> {
  const settings = await readBackupSettings();
  if (!settings.autoEnabled) return { ok: true };
  const failure = getLaunchFailure();
  if (failure !== null) return { ok: false, reason: "launch-failed", detail: failure };
  const age = await newestBackupAge();
  if (age !== null && age > backupStaleSeconds(settings.intervalHours)) {
    return {
      ok: false,
      reason: "stale",
      detail: `newest backup is ${Math.floor(age / DAY)} days old`,
    };
  }
  return { ok: true };
}
