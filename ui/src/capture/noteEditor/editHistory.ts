// The note editor's own undo history: a stack of at most 200 earlier states
// (the oldest dropped) and a redo stack. The editor pushes the state before
// every change; CodeMirror's own history groups edits, so it is not used.

export const HISTORY_LIMIT = 200;

export class EditHistory<T> {
  private undoStack: T[] = [];
  private redoStack: T[] = [];

  constructor(
    private readonly same: (a: T, b: T) => boolean,
    private readonly limit = HISTORY_LIMIT,
  ) {}

  /** Records the state before a change; a change always clears the redo stack. */
  push(entry: T): void {
    this.redoStack = [];
    const top = this.undoStack[this.undoStack.length - 1];
    if (top !== undefined && this.same(top, entry)) return;
    this.undoStack.push(entry);
    if (this.undoStack.length > this.limit) this.undoStack.shift();
  }

  /** The state to go back to, or null; `current` becomes redoable. */
  undo(current: T): T | null {
    const entry = this.undoStack.pop();
    if (entry === undefined) return null;
    this.redoStack.push(current);
    return entry;
  }

  redo(current: T): T | null {
    const entry = this.redoStack.pop();
    if (entry === undefined) return null;
    this.undoStack.push(current);
    return entry;
  }

  /** After a change from outside the editor both stacks start over. */
  clear(): void {
    this.undoStack = [];
    this.redoStack = [];
  }

  get depth(): { undo: number; redo: number } {
    return { undo: this.undoStack.length, redo: this.redoStack.length };
  }
}
