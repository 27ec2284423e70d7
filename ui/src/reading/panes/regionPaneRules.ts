// Plain rules of the region extract panes: which pane shows a topic, the key
// that stops one selection from becoming two extracts, the scale at which a
// PDF region is drawn again, and where the child extracts and clozes sit in
// the pane's text.

import { isHtmlContent } from "../html/articleHtml";
import { isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";
import { readPdfPlace } from "../pdf/pdfReaderRules";
import { clozeMarkdownRange } from "../text/clozeDrafts";
import { parseClozes } from "../text/clozeMarkdown";

export type RegionPaneKind = "pdf-region" | "image-region" | "article-extract";

/**
 * The pane for a topic, or null when it is shown as a plain note. Article
 * extracts get their pane whatever their content (HTML in the editor
 * document, text in the text pane); an HTML note of an article without an
 * extract locator is read in the editor document too.
 */
export function regionPaneKind(
  topic: { locator: string | null; content: string | null },
  sourceType: string | null,
): RegionPaneKind | null {
  const kind = parseLocatorObject(topic.locator)?.kind;
  if (kind === "pdf-region") return "pdf-region";
  if (kind === "image-region") return "image-region";
  if (kind === "article-extract") return "article-extract";
  if (!isHtmlContent(topic.content)) return null;
  const fromArticle = sourceType === "article" || sourceType === "book" || sourceType === "website";
  if (!fromArticle || (typeof kind === "string" && kind.endsWith("-root"))) return null;
  return "article-extract";
}

/** [source, topic, range start, range end, text length, first 240 characters]. */
export function paneExtractKey(fields: {
  sourceId: string | null;
  topicSourceId: string | null;
  topicId: string;
  start?: number | null;
  end?: number | null;
  text: string;
}): string {
  return JSON.stringify([
    fields.sourceId || fields.topicSourceId || "",
    fields.topicId,
    isFiniteNumber(fields.start) ? fields.start : "",
    isFiniteNumber(fields.end) ? fields.end : "",
    fields.text.length,
    fields.text.slice(0, 240),
  ]);
}

export const REGION_RENDER_PIXELS = 4_000_000;

/** The scale that draws a page of this size (at scale 1) in at most four million pixels, at most 2. */
export function regionRenderScale(pageWidth: number, pageHeight: number): number {
  const area = Math.max(1, pageWidth * pageHeight);
  return Math.min(2, Math.sqrt(REGION_RENDER_PIXELS / area));
}

/**
 * Where a PDF region pane takes its picture: a region cut from text (with
 * line rectangles) has none; otherwise its saved picture, else the region
 * drawn again from the PDF when the locator has a rectangle.
 */
export function regionPictureSource(
  locator: string | null,
  hasSavedPicture: boolean,
): "media" | "render" | null {
  const place = readPdfPlace(locator);
  if (place && place.rects.length > 0) return null;
  if (hasSavedPicture) return "media";
  return place?.rect ? "render" : null;
}

export interface TextMark {
  start: number;
  end: number;
  kind: "extract" | "cloze";
  id: string;
}

const MAX_MARKS = 500;

function rangeOf(locator: string | null): { start: number; end: number } | null {
  const obj = parseLocatorObject(locator);
  if (!obj || !isFiniteNumber(obj.textStart) || !isFiniteNumber(obj.textEnd)) return null;
  return obj.textEnd > obj.textStart ? { start: obj.textStart, end: obj.textEnd } : null;
}

/**
 * The marks of the child extracts (by their ranges, else their text) and
 * clozes (by their ranges, else their answers) in the pane's text, at most
 * 500 of each, sorted, overlaps dropped.
 */
export function childMarks(
  text: string,
  extracts: ReadonlyArray<{ id: string; locator: string | null; content: string | null }>,
  clozes: ReadonlyArray<{ id: string; locator: string | null; clozeText: string }>,
): TextMark[] {
  const marks: TextMark[] = [];
  const place = (id: string, kind: TextMark["kind"], range: TextMark | null, needle: string) => {
    if (range) marks.push(range);
    else if (needle) {
      const at = text.indexOf(needle);
      if (at >= 0) marks.push({ start: at, end: at + needle.length, kind, id });
    }
  };
  for (const t of extracts.slice(0, MAX_MARKS)) {
    const r = rangeOf(t.locator);
    place(
      t.id,
      "extract",
      r ? { ...r, kind: "extract", id: t.id } : null,
      (t.content ?? "").trim(),
    );
  }
  for (const c of clozes.slice(0, MAX_MARKS)) {
    const r = rangeOf(c.locator);
    const answer = parseClozes(c.clozeText)[0]?.answer ?? "";
    place(c.id, "cloze", r ? { ...r, kind: "cloze", id: c.id } : null, answer.trim());
  }
  marks.sort((a, b) => a.start - b.start || b.end - a.end);
  const kept: TextMark[] = [];
  for (const m of marks) {
    const last = kept[kept.length - 1];
    if (m.end > text.length) continue;
    if (!last || m.start >= last.end) kept.push(m);
  }
  return kept;
}

/**
 * The cloze card an article extract's text makes from a selection: the
 * selected part of the note's Markdown wrapped as cloze 1. Null when the note
 * no longer holds the selected text (it changed after the selection was made).
 */
export function articleClozeText(
  markdown: string,
  selection: { text: string; markdown: string; sourceRange: { start: number; end: number } | null },
): string | null {
  const held = [selection.markdown.trim(), selection.text.trim()].some(
    (part) => part !== "" && markdown.includes(part),
  );
  if (!held) return null;
  return clozeMarkdownRange(markdown, selection.text, selection.sourceRange, 1, selection.markdown);
}

/** The place fields of an article extract's locator that its child extracts copy. */
export function articleParentPlace(locator: string | null) {
  const obj = parseLocatorObject(locator) ?? {};
  return {
    anchor: typeof obj.anchor === "string" ? obj.anchor : undefined,
    headingIndex: isFiniteNumber(obj.headingIndex) ? obj.headingIndex : undefined,
    order: isFiniteNumber(obj.order) ? obj.order : undefined,
  };
}
