// The texts of the "Reduce backup size" check, its dialog and its result.

import type { MediaCleanupReport } from "./mediaCleanup";

const plural = (n: number, s = "s") => (n === 1 ? "" : s);

/** Bytes as "N B", then KB, MB and GB with one decimal. */
export function formatCleanupSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const kb = bytes / 1024;
  if (kb < 1024) return `${kb.toFixed(1)} KB`;
  const mb = kb / 1024;
  if (mb < 1024) return `${mb.toFixed(1)} MB`;
  return `${(mb / 1024).toFixed(1)} GB`;
}

export const cleanupTexts = {
  row: "Reduce backup size",
  explain:
    "Checks the current collection and kept backups, then offers to move media that neither one needs into app trash for 30 days.",
  check: "Check unused media…",
  checking: "Checking media used by your collection and backups…",
  nothingFound: "No unused backup media found.",
  checkFailed: "Media cleanup check failed: ",
  title: "Reduce backup size?",
  moveButton: "Move unused media to trash",
  clearButton: "Clear old app trash",
  moving: "Moving unused media to app trash…",
  nothingMoved: "No unused media needed moving.",
  runFailed: "Media cleanup failed: ",
} as const;

/** "Last check: N unused files (size)[, plus N old trash files]." */
export function lastCheckText(r: MediaCleanupReport): string {
  let text = `Last check: ${r.unused_files} unused file${plural(r.unused_files)} (${formatCleanupSize(r.unused_bytes)})`;
  if (r.expired_trash_files > 0) {
    text += `, plus ${r.expired_trash_files} old trash file${plural(r.expired_trash_files)}`;
  }
  return `${text}.`;
}

/** Whether a check found anything to offer. */
export function cleanupHasWork(r: MediaCleanupReport): boolean {
  return r.unused_files > 0 || r.expired_trash_files > 0;
}

/** The dialog's paragraphs, in order. */
export function cleanupDialogLines(r: MediaCleanupReport): string[] {
  const lines = [
    r.unused_files > 0
      ? `Quorvale found ${r.unused_files} media file${plural(r.unused_files)} (${formatCleanupSize(r.unused_bytes)}) that are not needed by your current collection or kept backups. They will be moved to app trash and kept for 30 days.`
      : `No current backup media needs moving. Quorvale found ${r.expired_trash_files} old app-trash file${plural(r.expired_trash_files)} past the 30-day retention window.`,
  ];
  if (r.repaired_backup_files > 0) {
    lines.push(
      `${r.repaired_backup_files} needed backup media file${plural(r.repaired_backup_files)} will be repaired from your current media before cleanup.`,
    );
  }
  if (r.missing_referenced_files > 0) {
    const n = r.missing_referenced_files;
    lines.push(
      `${n} referenced media ${n === 1 ? "file is" : "files are"} already missing. Cleanup will not remove anything that points to them.`,
    );
  }
  return lines;
}

export function cleanupConfirmLabel(r: MediaCleanupReport): string {
  return r.unused_files > 0 ? cleanupTexts.moveButton : cleanupTexts.clearButton;
}

/** "Moved N files (size) to app trash." or "No unused media needed moving.", then the purged trash. */
export function cleanupResultText(r: MediaCleanupReport): string {
  let text =
    r.trashed_files > 0
      ? `Moved ${r.trashed_files} file${plural(r.trashed_files)} (${formatCleanupSize(r.trashed_bytes)}) to app trash.`
      : cleanupTexts.nothingMoved;
  if (r.expired_trash_files > 0) {
    text += ` Cleared ${r.expired_trash_files} old trash file${plural(r.expired_trash_files)}.`;
  }
  return text;
}
