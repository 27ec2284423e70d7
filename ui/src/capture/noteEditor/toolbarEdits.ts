// The full toolbar's edits as pure functions of the text and selection:
// wrapping the selection in markers, or prefixing each selected line. The
// wrapped text (or the placeholder put in its place) stays selected.

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

export interface ToolbarEdit {
  changes: TextChange[];
  /** The selection after the changes, in the new text. */
  selection: { anchor: number; head: number };
}

export interface ToolbarAction {
  label: string;
  kind: "wrap" | "prefix";
  before: string;
  after: string;
  placeholder: string;
}

export const toolbarActions: ToolbarAction[] = [
  { label: "Bold", kind: "wrap", before: "**", after: "**", placeholder: "bold" },
  { label: "Italic", kind: "wrap", before: "*", after: "*", placeholder: "italic" },
  { label: "Heading", kind: "prefix", before: "## ", after: "", placeholder: "Heading" },
  { label: "Bullet list", kind: "prefix", before: "- ", after: "", placeholder: "List item" },
  { label: "Quote", kind: "prefix", before: "> ", after: "", placeholder: "Quote" },
  { label: "Code", kind: "wrap", before: "`", after: "`", placeholder: "code" },
  { label: "Inline math", kind: "wrap", before: "$", after: "$", placeholder: "x" },
  { label: "Display math", kind: "wrap", before: "$$", after: "$$", placeholder: "x^2" },
  { label: "Link", kind: "wrap", before: "[", after: "](https://)", placeholder: "link" },
  { label: "Image", kind: "wrap", before: "![", after: "](https://)", placeholder: "image" },
];

export function applyToolbarAction(
  text: string,
  from: number,
  to: number,
  action: ToolbarAction,
): ToolbarEdit {
  const a = Math.min(from, to);
  const b = Math.max(from, to);
  const { before, after, placeholder } = action;
  if (action.kind === "wrap") {
    const inner = a === b ? placeholder : text.slice(a, b);
    return {
      changes: [{ from: a, to: b, insert: before + inner + after }],
      selection: { anchor: a + before.length, head: a + before.length + inner.length },
    };
  }
  const lineStart = text.lastIndexOf("\n", a - 1) + 1;
  const lineEnd = text.indexOf("\n", b) < 0 ? text.length : text.indexOf("\n", b);
  if (a === b && text.slice(lineStart, lineEnd).trim() === "") {
    return {
      changes: [{ from: lineStart, to: lineEnd, insert: before + placeholder }],
      selection: {
        anchor: lineStart + before.length,
        head: lineStart + before.length + placeholder.length,
      },
    };
  }
  const changes: TextChange[] = [];
  for (let at = lineStart; at <= lineEnd; ) {
    changes.push({ from: at, to: at, insert: before });
    const next = text.indexOf("\n", at);
    if (next < 0 || next >= lineEnd) break;
    at = next + 1;
  }
  const added = before.length * changes.length;
  return {
    changes,
    selection: { anchor: a + before.length, head: b + added },
  };
}
