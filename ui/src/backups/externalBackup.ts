// The external backup folder, page side: its two device-local settings and
// the host commands that copy the backups there and list what is there.
// The user chooses the folder that holds `Quorvale-Backups`; the host adds
// that name.

import { invoke } from "../platform";
import { dbSelect } from "../storage/connection";
import type { BackupEntry } from "./snapshots";

export interface ExternalBackupSettings {
  /** The chosen folder's absolute path; "" when none. */
  dir: string;
  /** Copy after every backup; on unless stored as "false". */
  auto: boolean;
}

export async function readExternalBackupSettings(): Promise<ExternalBackupSettings> {
  const rows = await dbSelect<{ key: string; value: unknown }>(
    "SELECT key, value FROM local_settings WHERE key IN ('external_backup_dir', 'external_backup_auto')",
  );
  const settings: ExternalBackupSettings = { dir: "", auto: true };
  for (const { key, value } of rows) {
    const text = value == null ? "" : String(value);
    if (key === "external_backup_dir") settings.dir = text;
    else if (key === "external_backup_auto") settings.auto = text !== "false";
  }
  return settings;
}

/** Makes the folder's `Quorvale-Backups` follow the local backups; the number of files copied. */
export function mirrorBackupsTo(destDir: string): Promise<number> {
  return invoke<number>("mirror_backups_to", { destDir });
}

/** The backups in the folder's `Quorvale-Backups`, newest first; none when it has no such folder. */
export function listExternalBackups(destDir: string): Promise<BackupEntry[]> {
  return invoke<BackupEntry[]>("list_external_backups", { destDir });
}
