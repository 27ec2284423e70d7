// How the Backups section writes intervals, sizes, choice lists and the
// media cleanup's counts.

import { describe, expect, it } from "vitest";
import {
  BACKUP_INTERVAL_CHOICES,
  BACKUP_RETENTION_CHOICES,
  choiceOptions,
  formatBackupSize,
  intervalLabel,
  intervalPhrase,
} from "./backupFormat";
import { backupStaleSeconds } from "./backupHealth";
import type { MediaCleanupReport } from "./mediaCleanup";
import {
  cleanupConfirmLabel,
  cleanupDialogLines,
  cleanupHasWork,
  cleanupResultText,
  formatCleanupSize,
  lastCheckText,
} from "./mediaCleanupText";

describe("intervals", () => {
  it.each([
    [1, "1 hours", "Every 1 hours"],
    [6, "6 hours", "Every 6 hours"],
    [24, "1 day", "Daily"],
    [36, "36 hours", "Every 36 hours"],
    [48, "2 days", "Every 2 days"],
    [168, "1 week", "Weekly"],
    [144, "6 days", "Every 6 days"],
  ])("%i hours: %s, %s", (hours, phrase, label) => {
    expect(intervalPhrase(hours)).toBe(phrase);
    expect(intervalLabel(hours)).toBe(label);
  });

  it("calls a backup stale after three missed intervals", () => {
    expect(backupStaleSeconds(24)).toBe(259_200);
    expect(backupStaleSeconds(6)).toBe(64_800);
  });

  it("offers a stored value outside the list among the sorted choices", () => {
    expect(choiceOptions(BACKUP_INTERVAL_CHOICES, 36)).toEqual([6, 12, 24, 36, 48, 168]);
    expect(choiceOptions(BACKUP_INTERVAL_CHOICES, 24)).toEqual([6, 12, 24, 48, 168]);
    expect(choiceOptions(BACKUP_RETENTION_CHOICES, 3)).toEqual([3, 5, 10, 20, 50]);
  });
});

describe("sizes", () => {
  it.each([
    [0, "0 KB"],
    [1023, "1023 KB"],
    [1024, "1.0 MB"],
    [1536, "1.5 MB"],
  ])("a backup of %i KB shows %s", (kb, text) => {
    expect(formatBackupSize(kb)).toBe(text);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [5.25 * 1024 ** 3, "5.3 GB"],
  ])("cleanup bytes %i show %s", (bytes, text) => {
    expect(formatCleanupSize(bytes)).toBe(text);
  });
});

describe("media cleanup texts", () => {
  const report = (over: Partial<MediaCleanupReport>): MediaCleanupReport => ({
    kept_files: 0,
    unused_files: 0,
    unused_bytes: 0,
    live_unused_files: 0,
    live_unused_bytes: 0,
    backup_unused_files: 0,
    backup_unused_bytes: 0,
    repaired_backup_files: 0,
    missing_referenced_files: 0,
    trashed_files: 0,
    trashed_bytes: 0,
    expired_trash_files: 0,
    expired_trash_bytes: 0,
    trash_dir: "/data/media-trash/1",
    ...over,
  });

  it("summarises the last check", () => {
    expect(lastCheckText(report({ unused_files: 1, unused_bytes: 2048 }))).toBe(
      "Last check: 1 unused file (2.0 KB).",
    );
    expect(
      lastCheckText(report({ unused_files: 3, unused_bytes: 10, expired_trash_files: 1 })),
    ).toBe("Last check: 3 unused files (10 B), plus 1 old trash file.");
    expect(cleanupHasWork(report({}))).toBe(false);
    expect(cleanupHasWork(report({ expired_trash_files: 2 }))).toBe(true);
  });

  it("words the dialog by what the check found", () => {
    const found = report({
      unused_files: 2,
      unused_bytes: 3 * 1024 * 1024,
      repaired_backup_files: 1,
      missing_referenced_files: 1,
    });
    expect(cleanupDialogLines(found)).toEqual([
      "Quorvale found 2 media files (3.0 MB) that are not needed by your current collection or kept backups. They will be moved to app trash and kept for 30 days.",
      "1 needed backup media file will be repaired from your current media before cleanup.",
      "1 referenced media file is already missing. Cleanup will not remove anything that points to them.",
    ]);
    expect(cleanupConfirmLabel(found)).toBe("Move unused media to trash");

    const trashOnly = report({
      expired_trash_files: 4,
      repaired_backup_files: 2,
      missing_referenced_files: 3,
    });
    expect(cleanupDialogLines(trashOnly)).toEqual([
      "No current backup media needs moving. Quorvale found 4 old app-trash files past the 30-day retention window.",
      "2 needed backup media files will be repaired from your current media before cleanup.",
      "3 referenced media files are already missing. Cleanup will not remove anything that points to them.",
    ]);
    expect(cleanupConfirmLabel(trashOnly)).toBe("Clear old app trash");
  });

  it("reports what the run moved and purged", () => {
    expect(cleanupResultText(report({ trashed_files: 1, trashed_bytes: 100 }))).toBe(
      "Moved 1 file (100 B) to app trash.",
    );
    expect(cleanupResultText(report({ expired_trash_files: 2 }))).toBe(
      "No unused media needed moving. Cleared 2 old trash files.",
    );
  });
});
