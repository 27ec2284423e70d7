// The undo stack: its bound, the toasts it asks for, and what happens to an
// entry whose undo fails.

import { describe, expect, it } from "vitest";
import { type UndoEntry, UndoStack } from "./undoStack";

function recordingStack() {
  const toasts: Array<[string, boolean]> = [];
  let applied = 0;
  const stack = new UndoStack({
    toast: (message, undoable) => toasts.push([message, undoable]),
    applied: () => {
      applied += 1;
    },
  });
  return { stack, toasts, applied: () => applied };
}

const entry = (label: string, undo: () => Promise<void> = async () => {}): UndoEntry => ({
  label,
  undo,
});

describe("UndoStack", () => {
  it("keeps the newest 50 entries and offers each push as an undoable toast", async () => {
    const { stack, toasts } = recordingStack();
    const undone: string[] = [];
    for (let i = 1; i <= 51; i++) {
      stack.push(entry(`delete ${i}`, async () => void undone.push(`delete ${i}`)));
    }
    expect(stack.peekLabel()).toBe("delete 51");
    expect(toasts.at(-1)).toEqual(["delete 51", true]);
    for (let i = 0; i < 50; i++) await stack.undo();
    expect(undone.at(-1)).toBe("delete 2");
    expect(stack.canUndo()).toBe(false);
  });

  it("does nothing on an empty stack", async () => {
    const { stack, toasts, applied } = recordingStack();
    const version = stack.getVersion();
    await stack.undo();
    expect(stack.getVersion()).toBe(version);
    expect(toasts).toEqual([]);
    expect(applied()).toBe(0);
  });

  it("announces a successful undo and tells listeners", async () => {
    const { stack, toasts, applied } = recordingStack();
    let calls = 0;
    const stop = stack.subscribe(() => {
      calls += 1;
    });
    stack.push(entry("import of 3 sources"));
    await stack.undo();
    expect(toasts.at(-1)).toEqual(["Undid import of 3 sources", false]);
    expect(applied()).toBe(1);
    expect(calls).toBe(2);
    stop();
    stack.clear();
    expect(calls).toBe(2);
  });

  it("keeps an entry whose undo failed, so the user can try again", async () => {
    const { stack, toasts, applied } = recordingStack();
    let attempts = 0;
    stack.push(entry("older"));
    stack.push(
      entry("delete of Biology", async () => {
        attempts += 1;
        if (attempts === 1) throw new Error("database is locked");
      }),
    );
    await stack.undo();
    expect(toasts.at(-1)).toEqual(["Undo failed: database is locked", false]);
    expect(applied()).toBe(0);
    expect(stack.peekLabel()).toBe("delete of Biology");

    await stack.undo();
    expect(attempts).toBe(2);
    expect(toasts.at(-1)).toEqual(["Undid delete of Biology", false]);
    expect(stack.peekLabel()).toBe("older");
  });

  it("reports a failure that is not an error object by its text", async () => {
    const { stack, toasts } = recordingStack();
    stack.push(entry("x", () => Promise.reject("atomic-sql: constraint failed")));
    await stack.undo();
    expect(toasts.at(-1)).toEqual(["Undo failed: atomic-sql: constraint failed", false]);
  });

  it("lets two quick presses take two different entries", async () => {
    const { stack } = recordingStack();
    const undone: string[] = [];
    let release: () => void = () => {};
    stack.push(entry("first", async () => void undone.push("first")));
    stack.push(
      entry(
        "second",
        () => new Promise<void>((r) => (release = () => (undone.push("second"), r()))),
      ),
    );
    const one = stack.undo();
    const two = stack.undo();
    release();
    await Promise.all([one, two]);
    expect(undone.sort()).toEqual(["first", "second"]);
    expect(stack.canUndo()).toBe(false);
  });
});
