// The line roles of a structured-text source: each line of the text (split
// at line feeds) is a section heading, a board item, a meta line or plain.
// The first matching rule wins.

import { parseJsonObject } from "../locators/rootLocator";

export type HandLineClass = "hand-line-section" | "hand-line-board" | "hand-line-meta" | null;

const SECTION = [
  /^#{1,6}\s/,
  /^\*\*\* .+ \*\*\*$/,
  /^-{3,}$/,
  /^={3,}$/,
  /^[A-Z][A-Z0-9 _-]{3,}:$/,
];
const BOARD = /^(?:[-*]|\d+[.)])\s/;
const META = /^(?:note|summary|result|source|tags|tag)\b/i;

export function classifyHandLine(line: string): HandLineClass {
  const t = line.trim();
  if (SECTION.some((re) => re.test(t))) return "hand-line-section";
  if (BOARD.test(t)) return "hand-line-board";
  if (META.test(t)) return "hand-line-meta";
  return null;
}

/** The text kept in a structured-text source's meta; empty when missing or unreadable. */
export function handText(meta: string | null | undefined): string {
  const text = parseJsonObject(meta)?.text;
  return typeof text === "string" ? text : "";
}

/** Each line with its line break, and its class. */
export function handLines(text: string): { text: string; cls: HandLineClass }[] {
  const parts = text.split("\n");
  return parts.map((line, i) => ({
    text: i < parts.length - 1 ? `${line}\n` : line,
    cls: classifyHandLine(line),
  }));
}
