// Backup snapshots, page side: the host names a scratch file in `backups`,
// a consistent copy of the open collection is written there with "VACUUM
// INTO" (beside the page's connection, which keeps answering), and the host
// finishes it into a backup. Listing and pruning
// are the host's; the page only clamps how many are kept.

import { invoke } from "../platform";
import { dbVacuumInto } from "../storage/connection";
import { clampBackupRetention } from "./retention";

/** One finished backup as the host lists it, newest first. */
export interface BackupEntry {
  name: string;
  size_kb: number;
  timestamp_secs: number;
  label: string;
}

/**
 * Writes a snapshot of the collection to a fresh scratch path and returns
 * that path. The label, when given, becomes part of the backup's name.
 */
export async function createScratchSnapshot(label?: string): Promise<string> {
  const path = await invoke<string>("get_backup_path", label === undefined ? {} : { label });
  await dbVacuumInto(path);
  return path;
}

/** Compresses a scratch snapshot into "<stem>.zip" and removes the scratch. */
export async function finalizeBackup(scratchPath: string): Promise<void> {
  await invoke("finalize_backup", { scratchPath });
}

export function listBackups(): Promise<BackupEntry[]> {
  return invoke<BackupEntry[]>("list_backups");
}

/** Deletes all but the newest backups; the count is held to the allowed range. */
export async function pruneBackups(keep: number): Promise<void> {
  await invoke("prune_backups", { keep: clampBackupRetention(keep) });
}
