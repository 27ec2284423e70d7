// The note editor's line rules, as a pure tokeniser: what kind of block a
// line is, which of its characters are Markdown markers and which are styled
// content, and which lines must stay left-to-right (tables and code) in a
// right-to-left editor. The editor turns the answer into decorations.

import { pattern } from "../../reading/text/mathDelimiters";

export type EditorDirection = "auto" | "ltr" | "rtl";

export type InlineKind =
  | "token"
  | "strong"
  | "em"
  | "code"
  | "math"
  | "math-display"
  | "link"
  | "link-construct"
  | "image-construct";

/** A styled piece of one line; offsets count from the line's start. */
export interface InlineMark {
  from: number;
  to: number;
  kind: InlineKind;
}

export interface ImageRef {
  /** The end of the image construct, where its preview goes. */
  to: number;
  from: number;
  alt: string;
  target: string;
}

export interface LineStyle {
  /** Block classes besides `note-markdown-line`. */
  classes: string[];
  marks: InlineMark[];
  images: ImageRef[];
}

const HEADING = /^(#{1,6})(?:[ \t]+|$)/;
const QUOTE = /^>[ \t]?/;
const LIST = /^([ \t]*)([-*+]|\d+[.)])[ \t]+/;
const MATH_LINE = /^\s*\$\$[^$\n]+\$\$\s*$/;

/** Inline constructs in the order they are tried at each position. */
const INLINE: Array<{ re: RegExp; build: (m: RegExpExecArray, at: number) => InlineMark[] }> = [
  {
    // ![alt](target)
    re: /!\[((?:\\.|[^\]\\])*)\]\(([^()\s]*)\)/y,
    build: (m, at) => {
      const end = at + m[0].length;
      const altEnd = at + 2 + (m[1] as string).length;
      return [
        { from: at, to: end, kind: "image-construct" },
        { from: at, to: at + 2, kind: "token" },
        { from: altEnd, to: end, kind: "token" },
      ];
    },
  },
  {
    re: sticky(/(?<!\\)\$\$([^$\n]+)\$\$/),
    build: (m, at) => wrapped(at, m[0].length, 2, "math-display"),
  },
  {
    re: sticky(/(?<![\\$])\$([^\s$\\]|[^\s$][^$\n]*[^\s\\$])\$(?!\d)/),
    build: (m, at) => wrapped(at, m[0].length, 1, "math"),
  },
  {
    re: /(`+)([^`]|[^`][\s\S]*?[^`])\1(?!`)/y,
    build: (m, at) => wrapped(at, m[0].length, (m[1] as string).length, "code"),
  },
  {
    re: /\*\*(?=\S)([\s\S]*?\S)\*\*/y,
    build: (m, at) => wrapped(at, m[0].length, 2, "strong"),
  },
  {
    re: /\*(?=[^\s*])([^*]*?[^\s*])?\*(?!\*)/y,
    build: (m, at) => wrapped(at, m[0].length, 1, "em"),
  },
  {
    // [text](target), with backslash-escaped brackets inside the text
    re: /\[((?:\\.|[^\]\\])+)\]\(([^()\s]*)\)/y,
    build: (m, at) => {
      const end = at + m[0].length;
      const textEnd = at + 1 + (m[1] as string).length;
      return [
        { from: at, to: end, kind: "link-construct" },
        { from: at, to: at + 1, kind: "token" },
        { from: at + 1, to: textEnd, kind: "link" },
        { from: textEnd, to: end, kind: "token" },
      ];
    },
  },
];

function sticky(re: RegExp): RegExp {
  return new RegExp(pattern(re).source, "y");
}

function wrapped(at: number, length: number, marker: number, kind: InlineKind): InlineMark[] {
  const end = at + length;
  return [
    { from: at, to: at + marker, kind: "token" },
    { from: at + marker, to: end - marker, kind },
    { from: end - marker, to: end, kind: "token" },
  ];
}

/** Styles one line in live mode. */
export function styleLine(text: string): LineStyle {
  const classes: string[] = [];
  const marks: InlineMark[] = [];
  const images: ImageRef[] = [];
  let start = 0;
  const heading = HEADING.exec(text);
  const quote = heading ? null : QUOTE.exec(text);
  const list = heading || quote ? null : LIST.exec(text);
  if (heading) {
    classes.push("note-markdown-heading", `note-markdown-heading-${(heading[1] as string).length}`);
    marks.push({ from: 0, to: heading[0].length, kind: "token" });
    start = heading[0].length;
  } else if (quote) {
    classes.push("note-markdown-quote");
    marks.push({ from: 0, to: quote[0].length, kind: "token" });
    start = quote[0].length;
  } else if (list) {
    classes.push("note-markdown-list");
    const markerStart = (list[1] as string).length;
    marks.push({ from: markerStart, to: list[0].length, kind: "token" });
    start = list[0].length;
  }
  if (MATH_LINE.test(text)) classes.push("note-markdown-math-line");

  let i = start;
  while (i < text.length) {
    let advanced = false;
    for (const rule of INLINE) {
      rule.re.lastIndex = i;
      const m = rule.re.exec(text);
      if (!m || m[0].length === 0) continue;
      marks.push(...rule.build(m, i));
      if (rule.re === INLINE[0]?.re) {
        images.push({ from: i, to: i + m[0].length, alt: m[1] as string, target: m[2] as string });
      }
      i += m[0].length;
      advanced = true;
      break;
    }
    if (!advanced) i += 1;
  }
  return { classes, marks, images };
}

const FENCE = /^(`{3,}|~{3,})/;
const TABLE_SEPARATOR = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

function pipes(line: string): number {
  let n = 0;
  for (const c of line) if (c === "|") n++;
  return n;
}

/**
 * The lines that always read left-to-right: table rows (a separator row,
 * the row above it and the "|" rows below it, and any non-quote line with
 * two "|"), fenced code with its fences, and indented code lines.
 */
export function leftToRightLines(lines: readonly string[]): boolean[] {
  const ltr = new Array<boolean>(lines.length).fill(false);
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i] as string;
    const open = FENCE.exec(line);
    if (fence !== null) {
      ltr[i] = true;
      if (
        open &&
        (open[1] as string)[0] === fence[0] &&
        (open[1] as string).length >= fence.length
      ) {
        fence = null;
      }
      continue;
    }
    if (open) {
      fence = open[1] as string;
      ltr[i] = true;
      continue;
    }
    if (line.startsWith("    ") || line.startsWith("\t")) ltr[i] = true;
    if (pipes(line) >= 2 && !line.startsWith(">")) ltr[i] = true;
    if (line.includes("|") && line.includes("-") && TABLE_SEPARATOR.test(line)) {
      ltr[i] = true;
      if (i > 0) ltr[i - 1] = true;
      for (let j = i + 1; j < lines.length && (lines[j] as string).includes("|"); j++)
        ltr[j] = true;
    }
  }
  return ltr;
}

/** The `dir` of each line: forced lines "ltr", the others the editor's direction. */
export function lineDirections(lines: readonly string[], direction: EditorDirection): string[] {
  return leftToRightLines(lines).map((forced) => (forced ? "ltr" : direction));
}
