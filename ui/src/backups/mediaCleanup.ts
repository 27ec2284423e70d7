// The unused-media cleanup, page side: each check or run takes a fresh
// snapshot of the collection (label "media-cleanup") and hands it to the
// host, which removes the snapshot when it is done.

import { invoke } from "../platform";
import { createScratchSnapshot } from "./snapshots";

export interface MediaCleanupReport {
  kept_files: number;
  unused_files: number;
  unused_bytes: number;
  live_unused_files: number;
  live_unused_bytes: number;
  backup_unused_files: number;
  backup_unused_bytes: number;
  repaired_backup_files: number;
  missing_referenced_files: number;
  trashed_files: number;
  trashed_bytes: number;
  expired_trash_files: number;
  expired_trash_bytes: number;
  trash_dir: string;
}

/** What a cleanup would do; changes no file. */
export async function previewMediaCleanup(): Promise<MediaCleanupReport> {
  const snapshotPath = await createScratchSnapshot("media-cleanup");
  return invoke<MediaCleanupReport>("preview_media_cleanup", { snapshotPath });
}

/** Repairs the backup media mirror, moves unused media to the app trash and purges expired trash. */
export async function cleanUnusedMedia(): Promise<MediaCleanupReport> {
  const snapshotPath = await createScratchSnapshot("media-cleanup");
  return invoke<MediaCleanupReport>("clean_unused_media", { snapshotPath });
}
