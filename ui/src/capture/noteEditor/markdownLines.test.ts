import { describe, expect, it } from "vitest";
import { EditHistory } from "./editHistory";
import { lineDirections, styleLine } from "./markdownLines";
import { applyToolbarAction, toolbarActions } from "./toolbarEdits";

/** The marks of a line as "kind:text" in order, for readable expectations. */
function marksOf(line: string): string[] {
  return styleLine(line).marks.map((m) => `${m.kind}:${line.slice(m.from, m.to)}`);
}

describe("styleLine", () => {
  it.each([
    {
      line: "## Title",
      classes: ["note-markdown-heading", "note-markdown-heading-2"],
      marks: ["token:## "],
    },
    { line: "####### no", classes: [], marks: [] },
    { line: "> said", classes: ["note-markdown-quote"], marks: ["token:> "] },
    { line: "  - item", classes: ["note-markdown-list"], marks: ["token:- "] },
    { line: "12) item", classes: ["note-markdown-list"], marks: ["token:12) "] },
    {
      line: " $$x^2$$ ",
      classes: ["note-markdown-math-line"],
      marks: ["token:$$", "math-display:x^2", "token:$$"],
    },
    { line: "$5 and $6", classes: [], marks: [] },
    { line: "\\$x$ and $$y", classes: [], marks: [] },
  ])("$line", ({ line, classes, marks }) => {
    expect(styleLine(line).classes).toEqual(classes);
    expect(marksOf(line)).toEqual(marks);
  });

  it("styles inline parts left to right and keeps their markers as tokens", () => {
    expect(marksOf("a **b** *c* `d*e` $f$ [g \\] h](https://x) end")).toEqual([
      "token:**",
      "strong:b",
      "token:**",
      "token:*",
      "em:c",
      "token:*",
      "token:`",
      "code:d*e",
      "token:`",
      "token:$",
      "math:f",
      "token:$",
      "link-construct:[g \\] h](https://x)",
      "token:[",
      "link:g \\] h",
      "token:](https://x)",
    ]);
  });

  it("lists images with their targets for previews", () => {
    const style = styleLine("x ![pic](media:images/a.png) ![](media:../b.png)");
    expect(style.images.map((i) => [i.alt, i.target])).toEqual([
      ["pic", "media:images/a.png"],
      ["", "media:../b.png"],
    ]);
    expect(marksOf("![pic](u)")).toEqual(["image-construct:![pic](u)", "token:![", "token:](u)"]);
  });
});

describe("lineDirections", () => {
  it("keeps a table left-to-right inside a right-to-left editor", () => {
    const lines = ["שלום", "| a | b |", "|---|:-:|", "| 1 | 2 |", "עוד", "- x"];
    expect(lineDirections(lines, "rtl")).toEqual(["rtl", "ltr", "ltr", "ltr", "rtl", "rtl"]);
  });

  it.each([
    {
      what: "fenced code with its fences",
      lines: ["```js", "x", "~~~", "```", "y"],
      dirs: ["ltr", "ltr", "ltr", "ltr", "rtl"],
    },
    {
      what: "indented code",
      lines: ["    code", "\tcode", "   text"],
      dirs: ["ltr", "ltr", "rtl"],
    },
    {
      what: "two pipes outside a quote",
      lines: ["a | b | c", "> a | b | c", "a | b"],
      dirs: ["ltr", "rtl", "rtl"],
    },
    { what: "a rule is no table separator", lines: ["above", "---"], dirs: ["auto", "auto"] },
  ])("$what", ({ lines, dirs }) => {
    const dir = dirs.includes("auto") ? "auto" : "rtl";
    expect(lineDirections(lines, dir)).toEqual(dirs);
  });
});

describe("EditHistory", () => {
  const same = (a: string, b: string) => a === b;

  it("keeps the last 200 states: after 201 changes, undo stops at the 200th", () => {
    const history = new EditHistory<string>(same);
    let text = "";
    for (let i = 1; i <= 201; i++) {
      history.push(text);
      text += `${i},`;
    }
    let undone = 0;
    for (let state = history.undo(text); state !== null; state = history.undo(text)) {
      text = state;
      undone++;
    }
    expect(undone).toBe(200);
    expect(text).toBe("1,");
  });

  it("ignores a state equal to the top, clears redo on change, and starts over on clear", () => {
    const history = new EditHistory<string>(same);
    history.push("a");
    history.push("a");
    expect(history.depth).toEqual({ undo: 1, redo: 0 });
    expect(history.undo("b")).toBe("a");
    expect(history.redo("a")).toBe("b");
    expect(history.undo("b")).toBe("a");
    history.push("a");
    expect(history.depth.redo).toBe(0);
    history.clear();
    expect(history.undo("x")).toBeNull();
  });
});

describe("toolbar edits", () => {
  const apply = (text: string, from: number, to: number, label: string) => {
    const action = toolbarActions.find((a) => a.label === label);
    if (!action) throw new Error(label);
    const edit = applyToolbarAction(text, from, to, action);
    let out = text;
    for (const c of [...edit.changes].reverse())
      out = out.slice(0, c.from) + c.insert + out.slice(c.to);
    return { out, selected: out.slice(edit.selection.anchor, edit.selection.head) };
  };
  it.each([
    { text: "a word b", from: 2, to: 6, label: "Bold", out: "a **word** b", selected: "word" },
    { text: "ab", from: 1, to: 1, label: "Display math", out: "a$$x^2$$b", selected: "x^2" },
    { text: "x", from: 1, to: 1, label: "Link", out: "x[link](https://)", selected: "link" },
    {
      text: "one\ntwo\nthree",
      from: 1,
      to: 6,
      label: "Quote",
      out: "> one\n> two\nthree",
      selected: "ne\n> tw",
    },
    {
      text: "a\n\nb",
      from: 2,
      to: 2,
      label: "Heading",
      out: "a\n## Heading\nb",
      selected: "Heading",
    },
  ])("$label on '$text'", ({ text, from, to, label, out, selected }) => {
    expect(apply(text, from, to, label)).toEqual({ out, selected });
  });
});
