// Locators of extracts, cards and bookmarks, one builder per kind. Keys are
// written in the order each kind fixes; optional keys are left out (never
// written empty). An article extract's `eid` is the topic's own id, made
// before the insert so that the locator goes into the same statement.

import type { ExtractProvenance } from "./provenance";
import {
  isFiniteNumber,
  parseLocatorObject,
  roundSeconds,
  type StreamProvider,
} from "./rootLocator";

/** OCR provenance of a topic whose text came from recognised characters. */
export interface OcrProvenance {
  provider: "openrouter";
  model: string;
  promptPresetId: string;
  scope?: "page" | "region";
  created: number;
}

export interface FractionRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const finiteOrUndefined = (value: unknown) => (isFiniteNumber(value) ? value : undefined);

function provenanceFields(p: ExtractProvenance | undefined): ExtractProvenance {
  return {
    originSourceId: p?.originSourceId || undefined,
    originTitle: p?.originTitle || undefined,
    originUrl: p?.originUrl || undefined,
    capturedAt: finiteOrUndefined(p?.capturedAt),
  };
}

/** A parent locator embedded in another: the parsed object, or the text itself when not JSON. */
export function embeddedLocator(text: string | null | undefined): unknown {
  if (!text) return undefined;
  return parseLocatorObject(text) ?? text;
}

export interface ArticleExtractFields {
  eid: string;
  /** Set for an extract cut from an extract pane: the parent extract topic. */
  parentEid?: string;
  provenance?: ExtractProvenance;
  textStart?: number;
  textEnd?: number;
  anchor?: string;
  headingIndex?: number;
  order?: number;
}

export function articleExtractLocator(fields: ArticleExtractFields): string {
  return JSON.stringify({
    kind: "article-extract",
    eid: fields.eid,
    parentEid: fields.parentEid || undefined,
    ...provenanceFields(fields.provenance),
    textStart: finiteOrUndefined(fields.textStart),
    textEnd: finiteOrUndefined(fields.textEnd),
    anchor: fields.anchor || undefined,
    headingIndex: finiteOrUndefined(fields.headingIndex),
    order: finiteOrUndefined(fields.order),
  });
}

/** A cloze ("article-cloze") or any other card ("article-card") made in an HTML reader or pane. */
export function articleCardLocator(
  kind: "article-cloze" | "article-card",
  provenance?: ExtractProvenance,
  parentEid?: string | null,
): string {
  return JSON.stringify({
    kind,
    parentEid: parentEid || undefined,
    ...provenanceFields(provenance),
  });
}

/**
 * A link saved as an extract topic: from the article reader (no parent), an
 * extract pane (`parentEid`) or the study session (`parentLocator`).
 */
export function articleLinkLocator(
  provenance: ExtractProvenance,
  parent: { parentEid?: string | null; parentLocator?: string | null } = {},
): string {
  return JSON.stringify({
    kind: "article-link",
    parentEid: parent.parentEid || undefined,
    parentLocator: parent.parentEid ? undefined : embeddedLocator(parent.parentLocator),
    ...provenanceFields(provenance),
  });
}

/** A link saved from the Markdown reader: the place it was taken from comes first. */
export function markdownLinkLocator(
  parentLocator: string | null | undefined,
  link: { url: string; title: string },
  capturedAt: number = Date.now(),
): string {
  return JSON.stringify({
    kind: "article-link",
    parentLocator: embeddedLocator(parentLocator),
    originUrl: link.url,
    originTitle: link.title || link.url,
    capturedAt,
  });
}

/** A bookmark in an HTML or Markdown reader. */
export function articlePosLocator(frac: number, scrollY: number): string {
  return JSON.stringify({ kind: "article-pos", frac, scrollY });
}

export function topicTextRangeLocator(
  parentLocator: string | null | undefined,
  range?: { start: number; end: number } | null,
  order?: number | null,
): string {
  return JSON.stringify({
    kind: "topic-text-range",
    textStart: finiteOrUndefined(range?.start),
    textEnd: finiteOrUndefined(range?.end),
    order: finiteOrUndefined(order),
    parentLocator: embeddedLocator(parentLocator),
  });
}

/** A PDF extract; `rects` (line boxes) only for a text selection, never for a box. */
export function pdfRegionLocator(
  file: string,
  page: number,
  rect: FractionRect,
  rects?: FractionRect[] | null,
  ocr?: OcrProvenance | null,
): string {
  return JSON.stringify({
    file,
    page,
    rect,
    rects: rects && rects.length > 0 ? rects : undefined,
    kind: "pdf-region",
    ocr: ocr ?? undefined,
  });
}

/** An extract cut from the text of a PDF region pane. */
export function pdfRegionTextLocator(
  file: string,
  page: number,
  range?: { start: number; end: number } | null,
): string {
  return JSON.stringify({
    file,
    page,
    kind: "pdf-region",
    textStart: finiteOrUndefined(range?.start),
    textEnd: finiteOrUndefined(range?.end),
  });
}

/** A PDF page note or page-wide OCR topic (no kind). */
export function pdfPageNoteLocator(file: string, page: number, ocr?: OcrProvenance | null): string {
  return JSON.stringify({ file, page, ocr: ocr ?? undefined });
}

/** A PDF bookmark. */
export function pdfPageLocator(page: number): string {
  return JSON.stringify({ kind: "pdf-page", page });
}

/** An OCR text topic of a whole image. */
export function imageOcrLocator(ocr?: OcrProvenance | null): string {
  return JSON.stringify({ kind: "image-ocr", ocr: ocr ?? undefined });
}

/**
 * The stored form of a time range: start rounded to 0.01 s; the end only
 * when, before rounding, it is greater than the start. Null without a finite
 * start.
 */
function timeRange(start: number, end?: number | null): { start: number; end?: number } | null {
  if (!isFiniteNumber(start)) return null;
  return {
    start: roundSeconds(start),
    end: isFiniteNumber(end) && end > start ? roundSeconds(end) : undefined,
  };
}

/** A video or audio extract (or a card "at this moment" without an end). */
export function timeRangeLocator(file: string, start: number, end?: number | null): string | null {
  const range = timeRange(start, end);
  return range ? JSON.stringify({ file, ...range }) : null;
}

export function streamTimeRangeLocator(
  provider: StreamProvider,
  videoId: string,
  start: number,
  end?: number | null,
): string | null {
  const range = timeRange(start, end);
  return range ? JSON.stringify({ provider, videoId, ...range }) : null;
}
