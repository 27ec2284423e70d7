// The application-wide undo stack: areas push one reversible entry per
// structural change (an import, a delete); Ctrl+Z or the toast's "Undo"
// reverses the newest. Lives for the page's lifetime; a reload empties it.

export interface UndoEntry {
  label: string;
  undo: () => Promise<void>;
}

export const undoToastEvent = "quorvale:undo-toast";
export const undoAppliedEvent = "quorvale:undo-applied";

export interface UndoToastDetail {
  message: string;
  undoable: boolean;
}

const maxEntries = 50;

function dispatch(event: Event): void {
  if (typeof window !== "undefined" && typeof window.dispatchEvent === "function") {
    window.dispatchEvent(event);
  }
}

/** Asks the frame to show a toast; an undoable one carries an "Undo" button. */
export function showUndoToast(message: string, undoable = false): void {
  const detail: UndoToastDetail = { message, undoable };
  dispatch(new CustomEvent(undoToastEvent, { detail }));
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface UndoSignals {
  toast: (message: string, undoable: boolean) => void;
  applied: () => void;
}

const windowSignals: UndoSignals = {
  toast: showUndoToast,
  applied: () => dispatch(new Event(undoAppliedEvent)),
};

export class UndoStack {
  private stack: UndoEntry[] = [];
  private readonly listeners = new Set<() => void>();
  private version = 0;

  constructor(private readonly signals: UndoSignals = windowSignals) {}

  push(entry: UndoEntry): void {
    this.stack.push(entry);
    if (this.stack.length > maxEntries) this.stack.shift();
    this.changed();
    this.signals.toast(entry.label, true);
  }

  canUndo(): boolean {
    return this.stack.length > 0;
  }

  peekLabel(): string | null {
    return this.stack.at(-1)?.label ?? null;
  }

  /**
   * Reverses the newest entry. The entry leaves the stack while its undo runs,
   * so a second quick press takes the next one; when the undo fails the entry
   * goes back on top, since it may be the only way back to the deleted rows
   * and the user can try again.
   */
  async undo(): Promise<void> {
    const entry = this.stack.pop();
    if (!entry) return;
    this.changed();
    try {
      await entry.undo();
    } catch (error) {
      this.restore(entry);
      this.signals.toast(`Undo failed: ${errorText(error)}`, false);
      return;
    }
    this.signals.toast(`Undid ${entry.label}`, false);
    this.signals.applied();
  }

  clear(): void {
    if (this.stack.length === 0) return;
    this.stack = [];
    this.changed();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  getVersion(): number {
    return this.version;
  }

  private restore(entry: UndoEntry): void {
    this.stack.push(entry);
    if (this.stack.length > maxEntries) this.stack.shift();
    this.changed();
  }

  private changed(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }
}

export const undoStack = new UndoStack();
