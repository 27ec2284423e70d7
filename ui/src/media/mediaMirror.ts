// Keeping the backup media mirror current right after the page writes into
// the media store, one file at a time or in bulk after an import. Best
// effort: the next backup copies whatever this missed.

import { isBackupMediaEnabled } from "../backups/backupSettings";
import { invoke } from "../platform";

/** Copies one store file into the mirror when media backup is on; never throws. */
export async function mirrorMediaFileEager(subpath: string): Promise<void> {
  try {
    if (!(await isBackupMediaEnabled())) return;
    await invoke("mirror_media_file", { subpath });
  } catch (error) {
    console.warn("[media] eager mirror failed (will be caught by next backup sync):", error);
  }
}

/** After a bulk media import: copies every store file the mirror lacks, when media backup is on; never throws. */
export async function syncMediaMirror(): Promise<void> {
  try {
    if (!(await isBackupMediaEnabled())) return;
    await invoke("sync_media_mirror");
  } catch (error) {
    console.warn("[media] bulk mirror failed (will be caught by next backup sync):", error);
  }
}
