// Moving the whole collection between installations: the export writes a
// cleaned snapshot and the media store into one zip (the snapshot then
// becomes an ordinary backup); the import stages an archive, checks it,
// takes a safety backup and lets the host swap it in, then restarts.

import { invoke } from "../platform";
import { checkDatabaseIntegrity, closeCollection } from "../storage/connection";
import { collectionDbName } from "../storage/dbName";
import { readBackupSettings, safetyBackup } from "./backupRun";
import { isBackupMediaEnabled } from "./backupSettings";
import { relaunchApp } from "./restore";
import { createScratchSnapshot, finalizeBackup, pruneBackups } from "./snapshots";

/** The staged import's database, as the SQL facility names it. */
export const STAGED_IMPORT_DB = "import-staging/collection.db";

export const IMPORT_INTEGRITY_FAILURE =
  "the imported collection failed its integrity check — import aborted, your current data is unchanged";

/** The name the export's save dialog proposes: the UTC date of `now`. */
export function defaultExportName(now: Date = new Date()): string {
  return `quorvale-collection-${now.toISOString().slice(0, 10)}.zip`;
}

/** Writes the portable archive to `destPath`; its snapshot is kept as a backup. */
export async function exportCollection(destPath: string): Promise<void> {
  const snapshotPath = await createScratchSnapshot();
  await invoke("export_collection_zip", { destPath, snapshotPath });
  if (await isBackupMediaEnabled()) {
    await invoke<number>("sync_media_mirror_for_snapshot", { snapshotPath });
  }
  await finalizeBackup(snapshotPath);
  await pruneBackups((await readBackupSettings()).keep);
}

/** Replaces this installation's collection and media with the archive's, then restarts. */
export async function importCollection(srcPath: string): Promise<void> {
  await invoke("stage_import_zip", { srcPath });
  if (!(await checkDatabaseIntegrity(STAGED_IMPORT_DB))) throw new Error(IMPORT_INTEGRITY_FAILURE);
  await safetyBackup();
  await closeCollection();
  await invoke("commit_import", { dbName: collectionDbName() });
  await relaunchApp();
}
