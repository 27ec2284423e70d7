// Keeping the backup media mirror current right after the page writes into
// the media store, one file at a time or in bulk after an import. Best
// effort: the next backup copies whatever this missed.

import { isBackupMediaEnabled } from "../backups/backupSettings";
import { invoke } from "../platform";

let heldBack = 0;

/**
 * Runs a bulk import with the eager copies held back: each stored file would
 * cost a settings read and a copy of its own. One pass when the last such
 * import ends copies every store file the mirror lacks instead.
 */
export async function withEagerMirrorHeldBack<T>(run: () => Promise<T>): Promise<T> {
  heldBack++;
  try {
    return await run();
  } finally {
    heldBack--;
    if (heldBack === 0) void syncMediaMirror();
  }
}

/** Copies one store file into the mirror when media backup is on; never throws. */
export async function mirrorMediaFileEager(subpath: string): Promise<void> {
  if (heldBack > 0) return;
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
