// What the Add area says about a folder or file import: the running progress
// line, the summary when it ends, and the label of its undo entry.

import type { FolderImportSummary, ImportProgress } from "./folderImport";

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function progressText(progress: ImportProgress): string {
  if (progress.total === 0) return progress.current;
  return `Importing ${progress.done} / ${progress.total} — ${progress.current}`;
}

/** The summary's lines: counts, counts by type, the unsupported and the failed files. */
export function summaryLines(summary: FolderImportSummary): string[] {
  let head = `Imported ${summary.imported}`;
  if (summary.duplicates > 0) {
    head += ` · ${summary.duplicates} ${plural(summary.duplicates, "duplicate skipped", "duplicates skipped")}`;
  }
  if (summary.skipped > 0) head += ` · ${summary.skipped} unsupported`;
  if (summary.failed > 0) head += ` · ${summary.failed} failed`;
  const lines = [head];
  const byType = Object.entries(summary.byType).map(([type, count]) => `${count} ${type}`);
  if (byType.length > 0) lines.push(byType.join(" · "));
  if (summary.skippedFiles.length > 0) {
    const more = summary.skipped - summary.skippedFiles.length;
    lines.push(
      `Unsupported: ${summary.skippedFiles.join(", ")}${more > 0 ? `, +${more} more` : ""}`,
    );
  }
  for (const { name, message } of summary.failedFiles) lines.push(`Failed: ${name} — ${message}`);
  const unnamed = summary.failed - summary.failedFiles.length;
  if (unnamed > 0) lines.push(`+${unnamed} more failed`);
  return lines;
}

export function importUndoLabel(imported: number): string {
  return `Import (${imported} ${plural(imported, "item", "items")})`;
}
