// The undo entry of a whole import: deleting the topics it created at the
// top level takes every source imported below them along.

import { undoStack } from "../../shell/undoStack";
import { deleteTopic } from "../../storage/cascadeDelete";
import type { FolderImportSummary } from "./folderImport";
import { importUndoLabel } from "./importTexts";

export function pushImportUndo(summary: FolderImportSummary): void {
  const rootIds = [...summary.rootIds];
  if (rootIds.length === 0) return;
  undoStack.push({
    label: importUndoLabel(summary.imported),
    undo: async () => {
      for (const id of rootIds) await deleteTopic(id);
    },
  });
}
