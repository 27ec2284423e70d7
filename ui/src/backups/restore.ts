// Restoring a backup from the page: a safety backup first, then the page
// lets go of the collection, the host replaces it, and the program starts
// anew on the restored file.

import { invoke, processControl } from "../platform";
import { closeCollection } from "../storage/connection";
import { collectionDbName } from "../storage/dbName";
import { safetyBackup } from "./backupRun";

/**
 * Starts the program anew; where the process cannot be relaunched, the page
 * reloads instead, which reopens the collection all the same.
 */
export async function relaunchApp(): Promise<void> {
  try {
    await processControl.relaunch();
  } catch (error) {
    console.warn("[backup] process relaunch failed; falling back to webview reload:", error);
    globalThis.location?.reload();
  }
}

/** Restores a backup of the app's own folder by its listed name, then restarts. */
export async function restoreBackup(name: string): Promise<void> {
  await safetyBackup();
  await closeCollection();
  await invoke("restore_backup", { name, dbName: collectionDbName() });
  await relaunchApp();
}

/** The same from `Quorvale-Backups` inside an external folder. */
export async function restoreFromExternal(destDir: string, name: string): Promise<void> {
  await safetyBackup();
  await closeCollection();
  await invoke("restore_from_external", { destDir, name, dbName: collectionDbName() });
  await relaunchApp();
}

const SMOKE_BACKUP_NAME = /^\d+-release-smoke-[A-Za-z0-9_-]+\.zip$/;

/** The release smoke test's restore: only its own backups, no safety backup, no restart. */
export async function restoreReleaseSmokeBackup(name: string): Promise<void> {
  if (!SMOKE_BACKUP_NAME.test(name)) {
    throw new Error(`refusing to restore non-smoke backup from release smoke: ${name}`);
  }
  await closeCollection();
  await invoke("restore_backup", { name, dbName: collectionDbName() });
}
