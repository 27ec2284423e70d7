// Plain rules of the PDF reader: the page scale for a fit, zoom steps, the
// titles of new extracts, reading stored locators (held to the document and
// to the page) and when the reading endpoint moves.

import type { FractionRect } from "../locators/extractLocators";
import { isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";

export const ZOOM_MIN = 0.25;
export const ZOOM_MAX = 2;
export const ZOOM_STEP = 0.15;

export type PdfFit = "page" | "width";

export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return 1;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
}

/** Zoom in (+1) or out (-1) by one step, rounded to hundredths. */
export function stepZoom(zoom: number, direction: 1 | -1): number {
  return clampZoom(Math.round((zoom + direction * ZOOM_STEP) * 100) / 100);
}

/** The available room of the scroll container, each side held to 100 .. the window's. */
export function availableSize(
  inner: { width: number; height: number },
  windowSize: { width: number; height: number } = { width: 800, height: 600 },
) {
  const hold = (v: number, max: number) =>
    Math.max(100, Math.min(Number.isFinite(v) ? v : max, Math.max(100, max)));
  return {
    width: hold(inner.width, windowSize.width),
    height: hold(inner.height, windowSize.height),
  };
}

export function pageScale(
  fit: PdfFit,
  zoom: number,
  room: { width: number; height: number },
  page: { width: number; height: number },
): number {
  if (fit === "page") {
    return Math.max(0.05, Math.min((room.width - 2) / page.width, (room.height - 2) / page.height));
  }
  return (room.width / page.width) * zoom;
}

export function clampPage(page: unknown, pageCount: number): number {
  const n = isFiniteNumber(page) ? Math.round(page) : 1;
  return Math.min(Math.max(1, pageCount), Math.max(1, n));
}

/** White space collapsed; over the limit, cut there, the partial last word dropped, "…" added. */
export function shortenText(text: string, max: number): string {
  const flat = text.replace(/\s+/g, " ").trim();
  if (flat.length <= max) return flat;
  const cut = flat.slice(0, max);
  const lastBlank = cut.lastIndexOf(" ");
  const whole = flat[max] === " " || lastBlank <= 0 ? cut : cut.slice(0, lastBlank);
  return `${whole.trimEnd()}…`;
}

/** Title of an extract from a selection: the text shortened, else "p.<n> text" / "p.<n> region". */
export function selectionTitle(text: string, page: number, mode: "text" | "box"): string {
  const short = shortenText(text, 60);
  if (short) return short;
  return mode === "text" ? `p.${page} text` : `p.${page} region`;
}

const unit = (v: unknown): number | null =>
  isFiniteNumber(v) ? Math.min(1, Math.max(0, v)) : null;

/** A stored fraction rectangle held to the page; null when a side is not a number. */
export function readFractionRect(value: unknown): FractionRect | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  const x = unit(r.x);
  const y = unit(r.y);
  const w = unit(r.w);
  const h = unit(r.h);
  if (x === null || y === null || w === null || h === null) return null;
  return { x, y, w: Math.min(w, 1 - x), h: Math.min(h, 1 - y) };
}

export interface PdfPlace {
  file: string | null;
  page: number | null;
  rect: FractionRect | null;
  rects: FractionRect[];
  kind: string | null;
}

/** The page and rectangles of a stored PDF locator, never trusted: unreadable parts drop out. */
export function readPdfPlace(locator: string | null | undefined): PdfPlace | null {
  const obj = parseLocatorObject(locator);
  if (!obj) return null;
  const rects = Array.isArray(obj.rects)
    ? obj.rects.map(readFractionRect).filter((r): r is FractionRect => r !== null)
    : [];
  return {
    file: typeof obj.file === "string" ? obj.file : null,
    page: isFiniteNumber(obj.page) && obj.page >= 1 ? Math.floor(obj.page) : null,
    rect: readFractionRect(obj.rect),
    rects,
    kind: typeof obj.kind === "string" ? obj.kind : null,
  };
}

export interface RootPosition {
  page: number;
  pageYFrac?: number;
  scrollTop?: number;
}

/** The scroll fraction within the rendered page; 0 when the range is 1 px or less. */
export function pageYFraction(scrollTop: number, scrollHeight: number, clientHeight: number) {
  const range = scrollHeight - clientHeight;
  if (range <= 1) return 0;
  return Math.min(1, Math.max(0, scrollTop / range));
}

/** The stored reading place of a root locator, when it is a pdf-root with a numeric page. */
export function readRootPosition(locator: string | null | undefined): RootPosition | null {
  const obj = parseLocatorObject(locator);
  if (obj?.kind !== "pdf-root" || !isFiniteNumber(obj.page)) return null;
  return {
    page: obj.page,
    pageYFrac: isFiniteNumber(obj.pageYFrac) ? Math.min(1, Math.max(0, obj.pageYFrac)) : undefined,
    scrollTop: isFiniteNumber(obj.scrollTop) ? Math.max(0, obj.scrollTop) : undefined,
  };
}

/** Automatic saves only move the endpoint forward. */
export function isForwardMove(stored: string | null | undefined, next: RootPosition): boolean {
  const before = readRootPosition(stored);
  if (!before) return true;
  if (next.page !== before.page) return next.page > before.page;
  return (next.pageYFrac ?? 0) > (before.pageYFrac ?? 0) + 0.001;
}

/** "Save failed: <message>", the message cut to 96 characters. */
export function saveFailedText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  return `Save failed: ${message.length > 96 ? `${message.slice(0, 96)}…` : message}`;
}

/** The hint under "Nearby extract range" in Settings. */
export function extractRangeHint(radius: number, scope: "nearby" | "all"): string {
  if (scope === "all") return "Used when extract scope is Nearby";
  if (radius <= 0) return "Current page only";
  const text = `${radius} pages each side (${2 * radius + 1}-page window)`;
  return radius >= 25 ? `${text}; wider ranges can slow very dense PDFs` : text;
}

/** The total size in a "bytes a-b/total" Content-Range; null when absent or unreadable. */
export function contentRangeTotal(header: string | null): number | null {
  const m = header ? /^bytes\s+(?:\d+-\d+|\*)\/(\d+)\s*$/i.exec(header) : null;
  return m ? Number(m[1]) : null;
}
