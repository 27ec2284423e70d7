// Where a topic's extracts and cloze cards lie in its rendered text: the
// text-range locator when one was stored, else the text found again. Marks
// count characters of the rendered plain text (a formula as its source),
// like every `topic-text-range` locator.

import { insertClozeAtRange } from "../../capture/editor/clozeEdits";
import { embeddedLocator } from "../locators/extractLocators";
import { isFiniteNumber, parseJsonObject, parseLocatorObject } from "../locators/rootLocator";
import { clozeAnswersText, parseClozes } from "./clozeMarkdown";

export type TextMarkKind = "extract" | "cloze";

export interface TextMark {
  id: string;
  kind: TextMarkKind;
  start: number;
  end: number;
}

export interface TextRange {
  start: number;
  end: number;
}

/** A text-range locator as stored for notes: no order. */
export function textRangeLocator(
  parentLocator: string | null | undefined,
  range?: TextRange | null,
): string {
  return JSON.stringify({
    kind: "topic-text-range",
    textStart: isFiniteNumber(range?.start) ? range.start : undefined,
    textEnd: isFiniteNumber(range?.end) ? range.end : undefined,
    parentLocator: embeddedLocator(parentLocator),
  });
}

/**
 * The range of a `topic-text-range` locator within a text of `length`
 * characters: truncated, clamped and ordered; null for another kind, missing
 * numbers or an empty range.
 */
export function parseTextRangeLocator(
  text: string | null | undefined,
  length = Number.POSITIVE_INFINITY,
): TextRange | null {
  const obj = parseLocatorObject(text);
  if (obj?.kind !== "topic-text-range") return null;
  if (!isFiniteNumber(obj.textStart) || !isFiniteNumber(obj.textEnd)) return null;
  const clamp = (v: number) => Math.min(length, Math.max(0, Math.trunc(v)));
  const a = clamp(obj.textStart);
  const b = clamp(obj.textEnd);
  if (a === b) return null;
  return { start: Math.min(a, b), end: Math.max(a, b) };
}

/** The first occurrence of the trimmed needle; null when blank or absent. */
export function findTextRange(text: string, needle: string): TextRange | null {
  const target = needle.trim();
  if (target === "") return null;
  const at = text.indexOf(target);
  return at < 0 ? null : { start: at, end: at + target.length };
}

/**
 * Each non-empty answer of a cloze text found in the surface text: at the
 * offset where it would stand (the cloze text before it, earlier clozes read
 * as their answers) when it starts there, else from 20 characters before
 * that, else anywhere.
 */
export function locateClozeAnswers(text: string, clozeText: string): TextRange[] {
  const found: TextRange[] = [];
  for (const cloze of parseClozes(clozeText)) {
    const answer = cloze.answer.trim();
    if (answer === "") continue;
    const lead = cloze.answer.length - cloze.answer.trimStart().length;
    const expected = clozeAnswersText(clozeText.slice(0, cloze.start)).length + lead;
    let at = text.startsWith(answer, expected) ? expected : -1;
    if (at < 0) at = text.indexOf(answer, Math.max(0, expected - 20));
    if (at < 0) at = text.indexOf(answer);
    if (at >= 0) found.push({ start: at, end: at + answer.length });
  }
  return found;
}

const BLOCK_END = /<\/(?:p|div|li|h[1-6]|blockquote)\s*>/gi;
const LOOKS_LIKE_HTML = /<\/?[a-z][\w-]*(?:\s[^<>]*)?>/i;
const ENTITIES: Record<string, string> = {
  amp: "&",
  lt: "<",
  gt: ">",
  quot: '"',
  apos: "'",
  nbsp: " ",
};

/** An HTML note as plain text (line breaks at br and block ends); plain notes unchanged. */
export function htmlToPlainText(note: string): string {
  if (!LOOKS_LIKE_HTML.test(note)) return note;
  return note
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(BLOCK_END, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
      if (name[0] === "#") {
        const code =
          name[1] === "x" || name[1] === "X"
            ? Number.parseInt(name.slice(2), 16)
            : Number(name.slice(1));
        return Number.isInteger(code) && code >= 0 && code <= 0x10ffff
          ? String.fromCodePoint(code)
          : whole;
      }
      return ENTITIES[name.toLowerCase()] ?? whole;
    })
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

interface Located {
  locator: string | null;
  content?: string | null;
}

/** A child without a text-range locator whose content is long enough to be worth locating. */
export function needsTextRangeBackfill(row: Located): boolean {
  return parseTextRangeLocator(row.locator) === null && (row.content ?? "").length >= 200;
}

/** Cloze number 1 around a range of the text; null when nothing changed. */
export function clozeRangeInText(text: string, range: TextRange): string | null {
  const wrapped = insertClozeAtRange(text, range.start, range.end, 1).text;
  return wrapped === text ? null : wrapped;
}

export interface MarkedExtract {
  id: string;
  title: string;
  content: string;
  locator: string | null;
}

export interface MarkedCloze {
  id: string;
  fields: string;
  locator: string | null;
}

/** Clamped to the text, empty and repeated marks dropped, sorted by start, end and kind. */
export function normalizeTextMarks(marks: readonly TextMark[], length: number): TextMark[] {
  const seen = new Set<string>();
  const out: TextMark[] = [];
  for (const m of marks) {
    if (!isFiniteNumber(m.start) || !isFiniteNumber(m.end)) continue;
    const start = Math.min(length, Math.max(0, Math.trunc(Math.min(m.start, m.end))));
    const end = Math.min(length, Math.max(0, Math.trunc(Math.max(m.start, m.end))));
    if (start === end) continue;
    const key = `${m.kind}\u0000${start}\u0000${end}\u0000${m.id}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ id: m.id, kind: m.kind, start, end });
  }
  return out.sort((a, b) => a.start - b.start || a.end - b.end || a.kind.localeCompare(b.kind));
}

/** The marks of a surface text from its child extracts and cloze cards. */
export function computeTextMarks(
  text: string,
  extracts: readonly MarkedExtract[],
  clozes: readonly MarkedCloze[],
): TextMark[] {
  const marks: TextMark[] = [];
  for (const e of extracts) {
    const range =
      parseTextRangeLocator(e.locator, text.length) ??
      findTextRange(text, htmlToPlainText(e.content)) ??
      findTextRange(text, e.title);
    if (range) marks.push({ id: e.id, kind: "extract", ...range });
  }
  for (const c of clozes) {
    const range = parseTextRangeLocator(c.locator, text.length);
    if (range) {
      marks.push({ id: c.id, kind: "cloze", ...range });
      continue;
    }
    const clozeText = parseJsonObject(c.fields)?.text;
    if (typeof clozeText !== "string") continue;
    for (const r of locateClozeAnswers(text, clozeText))
      marks.push({ id: c.id, kind: "cloze", ...r });
  }
  return normalizeTextMarks(marks, text.length);
}

/** A stretch of text under the same marks; `kind` is null where nothing is marked. */
export interface MarkedSegment {
  start: number;
  end: number;
  kind: TextMarkKind | "mixed" | null;
  markIds: string[];
  extractIds: string[];
  clozeIds: string[];
}

/** The text of `length` characters cut at every mark boundary. */
export function renderMarkedSegments(length: number, marks: readonly TextMark[]): MarkedSegment[] {
  const normal = normalizeTextMarks(marks, length);
  const cuts = new Set<number>([0, length]);
  for (const m of normal) {
    cuts.add(m.start);
    cuts.add(m.end);
  }
  const points = [...cuts].sort((a, b) => a - b);
  const segments: MarkedSegment[] = [];
  // Marks are sorted by start; the ones open at a point are kept in `active`.
  let next = 0;
  let active: TextMark[] = [];
  for (let i = 0; i + 1 < points.length; i++) {
    const start = points[i] as number;
    const end = points[i + 1] as number;
    active = active.filter((m) => m.end > start);
    while (next < normal.length && (normal[next] as TextMark).start <= start) {
      const m = normal[next] as TextMark;
      if (m.end > start) active.push(m);
      next++;
    }
    const unique = (kind: TextMarkKind) => [
      ...new Set(active.filter((m) => m.kind === kind).map((m) => m.id)),
    ];
    const extractIds = unique("extract");
    const clozeIds = unique("cloze");
    const kind =
      extractIds.length > 0 && clozeIds.length > 0
        ? "mixed"
        : extractIds.length > 0
          ? "extract"
          : clozeIds.length > 0
            ? "cloze"
            : null;
    segments.push({
      start,
      end,
      kind,
      markIds: [...new Set(active.map((m) => m.id))],
      extractIds,
      clozeIds,
    });
  }
  return segments;
}
