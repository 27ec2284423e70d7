// @vitest-environment jsdom
// Typing into a 5,000-line note in the Markdown note editor: the time of one
// keystroke (CodeMirror's update, the line decorations of the visible lines,
// the editor's own undo step and the reported text), as a median over many
// keystrokes at the end and in the middle of the note. jsdom has no layout,
// so this is the editor's own work without the browser's painting. Prints
// figures; asserts nothing.

import { act, createElement, createRef } from "react";
import { createRoot } from "react-dom/client";
import { it } from "vitest";
import {
  NoteMarkdownEditor,
  type NoteMarkdownEditorHandle,
} from "../src/capture/noteEditor/NoteMarkdownEditor";

const LINES = 5000;
const note = Array.from({ length: LINES }, (_, i) =>
  i % 50 === 0
    ? `## Section ${i / 50}`
    : i % 7 === 0
      ? `- item **${i}** with $x_${i}^2$ and [a link](https://example.org/${i})`
      : i % 13 === 0
        ? `| a${i} | b | c |`
        : `Line ${i}: some *text* with \`code\` and ![img](media:images/${i}.png)`,
).join("\n");

function median(times: number[]): number {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] as number;
}

it("types into a 5,000-line note", async () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const handle = createRef<NoteMarkdownEditorHandle>();
  let reported = 0;
  await act(async () => {
    root.render(
      createElement(NoteMarkdownEditor, {
        value: note,
        onChange: () => reported++,
        ref: handle,
        toolbar: "none",
      }),
    );
  });
  const editor = handle.current;
  if (!editor) throw new Error("the editor did not mount");
  const keystrokes = Number(process.env.QV_EDITOR_BENCH_KEYS ?? 300);
  const at = (start: number) => {
    editor.setSelection({ start, end: start });
    const times: number[] = [];
    for (let i = 0; i < keystrokes; i++) {
      const t = performance.now();
      editor.insertText(i % 20 === 19 ? "\n" : "x");
      times.push(performance.now() - t);
    }
    return median(times);
  };
  // insertText types at the caret when the editor has the focus.
  editor.focus();
  const middle = at(Math.floor(note.length / 2));
  const end = at(note.length);
  console.log(
    `[bench] note editor, ${LINES} lines: ${middle.toFixed(3)} ms per keystroke in the middle, ${end.toFixed(3)} ms at the end (median of ${keystrokes}; ${reported} changes reported)`,
  );
  await act(async () => root.unmount());
});
