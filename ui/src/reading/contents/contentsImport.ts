// Files and folders imported into the tree (dropped on the window or chosen
// in a dialog): the folder import with duplicates skipped, new top-level
// orders after the tree's last one, one undo entry for the new roots, and
// what the learner is told afterwards.

import {
  autoImportPaths,
  type FolderImportSummary,
  type ImportProgress,
  ImportStructuralPreflightError,
} from "../../capture/add/folderImport";
import { pushImportUndo } from "../../capture/add/importUndo";
import { showUndoToast } from "../../shell/undoStack";
import { topLevelMaxSortOrder } from "../../storage/repositories/topics";
import { spreadSortOrders } from "./ordering";
import { preflightTexts, refuse } from "./preflight";

/** "Importing…", then "<done> / <total> · <current>"; the scan reads "Scanning…". */
export function importProgressText(progress: ImportProgress | null): string {
  if (progress === null) return "Importing…";
  if (progress.total === 0) return "Scanning…";
  return `${progress.done} / ${progress.total} · ${progress.current}`;
}

/** What the learner is told when an import made no new roots (null: nothing to say). */
export function importOutcomeText(summary: FolderImportSummary): string | null {
  if (summary.rootIds.length > 0) return skippedText(summary);
  if (summary.skipped > 0) return skippedText(summary);
  if (summary.duplicates > 0) return "Already imported";
  return "Nothing supported to import";
}

function skippedText(summary: FolderImportSummary): string | null {
  if (summary.skipped === 0) return null;
  const more = summary.skipped - summary.skippedFiles.length;
  return `Skipped unsupported: ${summary.skippedFiles.join(", ")}${more > 0 ? `, +${more} more` : ""}`;
}

/** n top-level orders after the largest one stored now; throws the preflight's error when none fit. */
async function rootOrders(n: number): Promise<number[]> {
  const max = await topLevelMaxSortOrder();
  const orders = spreadSortOrders(max ?? 0, undefined, n);
  if (orders === null) {
    refuse(preflightTexts.noRootSpace);
    throw new ImportStructuralPreflightError();
  }
  return orders;
}

export async function importIntoContents(
  paths: readonly string[],
  onProgress: (progress: ImportProgress) => void,
): Promise<FolderImportSummary | null> {
  let summary: FolderImportSummary;
  try {
    summary = await autoImportPaths(paths, {
      skipDuplicates: true,
      onProgress,
      resolveRootSortOrders: (n) => (n === 0 ? [] : rootOrders(n)),
    });
  } catch (error) {
    // The preflight has said why already.
    if (error instanceof ImportStructuralPreflightError) return null;
    const message = error instanceof Error ? error.message : String(error);
    showUndoToast(`Import failed: ${message}`);
    return null;
  }
  pushImportUndo(summary);
  const text = importOutcomeText(summary);
  // The undo entry's toast comes first; the skipped files are worth the second look.
  if (text !== null) showUndoToast(text, false);
  return summary;
}
