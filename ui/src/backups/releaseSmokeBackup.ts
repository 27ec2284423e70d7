// The release smoke test's own backup: labelled, never pruned, found again
// in the listing by its label as the host stored it.

import { invoke } from "../platform";
import { isBackupMediaEnabled } from "./backupSettings";
import { type BackupEntry, createScratchSnapshot, finalizeBackup, listBackups } from "./snapshots";

const SMOKE_LABEL = /^release-smoke-[A-Za-z0-9_-]+$/;

/**
 * The label as the host keeps it in a backup's name: capitals lowered, all
 * but a-z, 0-9 and "-" dropped, 60 characters kept, outer "-" trimmed.
 */
export function storedBackupLabel(label: string): string {
  let kept = "";
  for (const ch of label) {
    if (kept.length === 60) break;
    const c = ch >= "A" && ch <= "Z" ? ch.toLowerCase() : ch;
    if ((c >= "a" && c <= "z") || (c >= "0" && c <= "9") || c === "-") kept += c;
  }
  return kept.replace(/^-+/, "").replace(/-+$/, "");
}

export async function createReleaseSmokeBackup(label: string): Promise<BackupEntry> {
  if (!SMOKE_LABEL.test(label)) throw new Error(`unsafe release-smoke backup label: ${label}`);
  const scratchPath = await createScratchSnapshot(label);
  if (await isBackupMediaEnabled()) {
    await invoke<number>("sync_media_mirror_for_snapshot", { snapshotPath: scratchPath });
  }
  await finalizeBackup(scratchPath);
  const stored = storedBackupLabel(label);
  const entry = (await listBackups()).find((b) => b.label === stored);
  if (!entry) throw new Error(`release-smoke backup ${label} was not listed after finalize`);
  return entry;
}
