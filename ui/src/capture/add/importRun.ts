// The one folder or file import the Add area runs at a time. It lives beside
// the area rather than in it, so it goes on when the learner switches areas
// and its progress or summary is there again on return.

import { autoImportPaths, type FolderImportSummary } from "./folderImport";
import { progressText } from "./importTexts";
import { pushImportUndo } from "./importUndo";
import { errorMessage } from "./useCapture";

export interface ImportRunState {
  /** The progress line while an import runs, else null. */
  progress: string | null;
  summary: FolderImportSummary | null;
  error: string | null;
}

let state: ImportRunState = { progress: null, summary: null, error: null };
let signal: { cancelled: boolean } | null = null;
const listeners = new Set<() => void>();

function set(next: Partial<ImportRunState>): void {
  state = { ...state, ...next };
  for (const listener of [...listeners]) listener();
}

export function importRunState(): ImportRunState {
  return state;
}

export function subscribeImportRun(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Stops the running import before its next file or folder. */
export function cancelImportRun(): void {
  if (signal) signal.cancelled = true;
}

/** Starts an import unless one runs; false when it did not start. */
export function startImportRun(paths: readonly string[], tags: readonly string[]): boolean {
  if (signal || paths.length === 0) return false;
  const own = { cancelled: false };
  signal = own;
  set({ progress: "Scanning folder…", summary: null, error: null });
  void autoImportPaths(paths, {
    tags,
    skipDuplicates: true,
    signal: own,
    onProgress: (p) => set({ progress: progressText(p) }),
  })
    .then(
      (summary) => {
        pushImportUndo(summary);
        set({ summary });
      },
      (error: unknown) => set({ error: errorMessage(error) }),
    )
    .finally(() => {
      signal = null;
      set({ progress: null });
    });
  return true;
}

/** A failure before an import could start (a dialog that failed). */
export function reportImportError(error: unknown): void {
  set({ error: errorMessage(error) });
}
