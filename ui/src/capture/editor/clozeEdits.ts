// Writing cloze markers: numbering, wrapping a selected range, and splitting
// a text with several clozes into one text per card.

import { parseClozes, replaceClozes } from "../../reading/text/clozeMarkdown";

/** One more than the highest "{{c<n>::" number in the text, 1 when there is none. */
export function nextClozeNumber(text: string): number {
  let highest = 0;
  for (const m of text.matchAll(/\{\{c(\d+)::/g)) {
    highest = Math.max(highest, Number.parseInt(m[1] as string, 10));
  }
  return highest + 1;
}

export interface ClozeInsert {
  text: string;
  /** Where the caret goes: after the new marker; null when nothing changed. */
  caret: number | null;
}

/**
 * Wraps text[start, end) as cloze n. Nothing changes for a range that is
 * empty (also after trimming white space), holds a cloze or overlaps one.
 */
export function insertClozeAtRange(text: string, start: number, end: number, n = 1): ClozeInsert {
  const unchanged = { text, caret: null };
  if (!Number.isFinite(start) || !Number.isFinite(end)) return unchanged;
  const clamp = (v: number) => Math.min(text.length, Math.max(0, Math.trunc(v)));
  let a = Math.min(clamp(start), clamp(end));
  let b = Math.max(clamp(start), clamp(end));
  if (a === b) return unchanged;
  while (a < b && /\s/.test(text[a] as string)) a++;
  while (b > a && /\s/.test(text[b - 1] as string)) b--;
  if (a === b) return unchanged;
  const selected = text.slice(a, b);
  if (parseClozes(selected).length > 0) return unchanged;
  if (parseClozes(text).some((c) => c.start < b && a < c.end)) return unchanged;
  const number = Number.isFinite(n) ? Math.max(1, Math.trunc(n)) : 1;
  const marker = `{{c${number}::${selected}}}`;
  return { text: text.slice(0, a) + marker + text.slice(b), caret: a + marker.length };
}

/**
 * One text per card: per distinct number (in order of first appearance)
 * when the markers carry several, else per marker. A card's own markers are
 * renumbered 1 (hint kept); the others show their answer.
 */
export function splitClozeCards(text: string): string[] {
  const clozes = parseClozes(text);
  const numbers = [...new Set(clozes.map((c) => c.number))];
  const keep =
    numbers.length > 1
      ? numbers.map((n) => (c: { number: string }) => c.number === n)
      : clozes.map((own) => (c: { index: number }) => c.index === own.index);
  return keep.map((isOwn) =>
    replaceClozes(text, (c) => (isOwn(c) ? `{{c1::${c.body}}}` : c.answer)).trim(),
  );
}
