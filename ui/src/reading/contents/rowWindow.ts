// Which rows the Contents tree draws besides those in view. While the tree
// scrolls, rows ahead of the movement are drawn before they come into view
// and only one is kept behind it, so each frame builds fewer rows; at rest a
// few rows stay drawn on both sides.

import type { Range, Virtualizer } from "@tanstack/react-virtual";

type Direction = Virtualizer<HTMLElement, Element>["scrollDirection"];

const AHEAD = 6;
const BEHIND = 1;
const AT_REST = 6;

export function drawnRows(range: Range, direction: Direction): number[] {
  const before = direction === "forward" ? BEHIND : direction === "backward" ? AHEAD : AT_REST;
  const after = direction === "forward" ? AHEAD : direction === "backward" ? BEHIND : AT_REST;
  const start = Math.max(0, range.startIndex - before);
  const end = Math.min(range.count - 1, range.endIndex + after);
  const rows: number[] = [];
  for (let i = start; i <= end; i++) rows.push(i);
  return rows;
}
