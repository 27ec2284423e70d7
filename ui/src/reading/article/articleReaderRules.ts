// The article reader's rules apart from its view: which document messages it
// takes, when two extract requests are one, when the reading position may be
// stored, where the reader is in the document, and the stored options.

import type { ReaderStyle, ReadWidth } from "../frame/readerStyle";
import { isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";

// ---------------------------------------------------------------- messages

export interface ExtractMessage {
  type: "extract" | "extractEdit";
  text: string;
  html: string;
  markdown: string;
  scrollY?: number;
  order?: number;
  headingIndex?: number;
  anchor?: string;
  tocIndex?: number;
}

export interface ClozeMessage {
  type: "tqCloze";
  text: string;
  blockHtml?: string;
  contextText?: string;
  contextStart?: number;
  contextEnd?: number;
}

export interface YoutubeEmbedReport {
  id: string;
  src: string;
  title: string;
  left: number;
  top: number;
  width: number;
  height: number;
}

export type ArticleBridgeMessage =
  | { type: "ready" }
  | { type: "selection"; text: string }
  | ExtractMessage
  | { type: "card"; text: string }
  | ClozeMessage
  | { type: "marked"; html: string; eid: string; ok: boolean }
  | { type: "clozeMarked"; html: string; iid: string; ok: boolean }
  | { type: "extractClick"; eid: string }
  | { type: "link"; url: string; text: string }
  | { type: "youtubeEmbeds"; embeds: YoutubeEmbedReport[] }
  | { type: "youtubeScroll"; scrollX: number; scrollY: number }
  | { type: "scroll"; scrollX: number; scrollY: number; scrollHeight: number; clientHeight: number }
  | { type: "styleIntent"; action: StyleIntent }
  | { type: "headingOffsets"; offsets: number[] }
  | { type: "tocAnchorOffsets"; offsets: { anchor: string; top: number }[] }
  | {
      type: "toggleContents" | "toggleSourcePanel" | "bookmark" | "setEndpoint" | "goEndpoint";
    };

export type StyleIntent = "fontUp" | "fontDown" | "fontReset" | "cycleWidth";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (isFiniteNumber(v) ? v : undefined);
const nums = (v: unknown) => (Array.isArray(v) ? v.filter(isFiniteNumber) : []);
const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && Object.getPrototypeOf(v) === Object.prototype;

const SIGNALS = new Set([
  "ready",
  "toggleContents",
  "toggleSourcePanel",
  "bookmark",
  "setEndpoint",
  "goEndpoint",
]);
const INTENTS = new Set<StyleIntent>(["fontUp", "fontDown", "fontReset", "cycleWidth"]);

/** The players a document reports, each field read by its type. */
export function youtubeEmbedReports(value: unknown): YoutubeEmbedReport[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isPlainObject).map((e) => ({
    id: str(e.id),
    src: str(e.src),
    title: str(e.title),
    left: num(e.left) ?? 0,
    top: num(e.top) ?? 0,
    width: num(e.width) ?? 0,
    height: num(e.height) ?? 0,
  }));
}

/**
 * A document's message in the reader's terms, or null. The reader calls this
 * only for messages from its own frame's window; anything that is not a
 * plain object tagged `__article` 1 with a known type is dropped, and every
 * field is read by its type, so a document cannot hand over anything else.
 */
export function parseBridgeMessage(data: unknown): ArticleBridgeMessage | null {
  if (!isPlainObject(data) || data.__article !== 1 || typeof data.type !== "string") return null;
  const type = data.type;
  if (SIGNALS.has(type)) return { type } as ArticleBridgeMessage;
  switch (type) {
    case "selection":
    case "card":
      return { type, text: str(data.text) };
    case "extract":
    case "extractEdit":
      return {
        type,
        text: str(data.text),
        html: str(data.html),
        markdown: str(data.markdown),
        scrollY: num(data.scrollY),
        order: num(data.order),
        headingIndex: num(data.headingIndex),
        anchor: str(data.anchor) || undefined,
        tocIndex: num(data.tocIndex),
      };
    case "tqCloze":
      return {
        type,
        text: str(data.text),
        blockHtml: str(data.blockHtml) || undefined,
        contextText: typeof data.contextText === "string" ? data.contextText : undefined,
        contextStart: num(data.contextStart),
        contextEnd: num(data.contextEnd),
      };
    case "marked":
      return { type, html: str(data.html), eid: str(data.eid), ok: data.ok !== false };
    case "clozeMarked":
      return { type, html: str(data.html), iid: str(data.iid), ok: data.ok !== false };
    case "extractClick":
      return { type, eid: str(data.eid) };
    case "link":
      return { type, url: str(data.url), text: str(data.text) };
    case "youtubeEmbeds":
      return { type, embeds: youtubeEmbedReports(data.embeds) };
    case "youtubeScroll":
      return { type, scrollX: num(data.scrollX) ?? 0, scrollY: num(data.scrollY) ?? 0 };
    case "scroll":
      return {
        type,
        scrollX: num(data.scrollX) ?? 0,
        scrollY: num(data.scrollY) ?? 0,
        scrollHeight: num(data.scrollHeight) ?? 0,
        clientHeight: num(data.clientHeight) ?? 0,
      };
    case "styleIntent":
      return INTENTS.has(data.action as StyleIntent)
        ? { type, action: data.action as StyleIntent }
        : null;
    case "headingOffsets":
      return { type, offsets: nums(data.offsets) };
    case "tocAnchorOffsets":
      return {
        type,
        offsets: (Array.isArray(data.offsets) ? data.offsets : [])
          .filter(isPlainObject)
          .map((o) => ({ anchor: str(o.anchor), top: num(o.top) ?? -1 })),
      };
    default:
      return null;
  }
}

// ---------------------------------------------------------- extract dedupe

export const EXTRACT_REPEAT_MS = 2000;

/** The identity of an extract request: the same text at the same place under the same parent. */
export function extractKey(fields: {
  sourceId: string;
  parentId: string | null;
  anchor?: string;
  headingIndex?: number;
  order?: number;
  text: string;
}): string {
  return JSON.stringify([
    fields.sourceId,
    fields.parentId ?? "",
    fields.anchor ?? "",
    fields.headingIndex ?? "",
    fields.order === undefined ? "" : Math.round(fields.order * 1000) / 1000,
    fields.text.length,
    fields.text.slice(0, 240),
  ]);
}

/** Requests in flight, and those finished less than two seconds ago, are not repeated. */
export class ExtractDeduper {
  private readonly inFlight = new Set<string>();
  private readonly finished = new Map<string, number>();

  begin(key: string, now: number): boolean {
    for (const [k, at] of this.finished) if (now - at > EXTRACT_REPEAT_MS) this.finished.delete(k);
    if (this.inFlight.has(key) || this.finished.has(key)) return false;
    this.inFlight.add(key);
    return true;
  }

  end(key: string, succeeded: boolean, now: number): void {
    this.inFlight.delete(key);
    if (succeeded) this.finished.set(key, now);
  }
}

// ------------------------------------------------------- reading position

export interface ScrollState {
  scrollY: number;
  scrollHeight: number;
  clientHeight: number;
}

export function scrollFraction(s: ScrollState): number {
  const f = s.scrollY / Math.max(1, s.scrollHeight - s.clientHeight);
  return Number.isFinite(f) ? Math.min(1, Math.max(0, f)) : 0;
}

/**
 * Whether an automatic save may move the stored root locator to this place:
 * only further on (fractions when both are known, else pixels); a stored
 * locator that is not an article root counts as behind.
 */
export function isFurtherOn(
  place: { frac: number; scrollY: number },
  stored: string | null,
): boolean {
  const old = parseLocatorObject(stored);
  if (old?.kind !== "article-root") return true;
  if (isFiniteNumber(old.frac) && isFiniteNumber(place.frac)) return place.frac > old.frac + 0.001;
  if (isFiniteNumber(old.scrollY) && isFiniteNumber(place.scrollY))
    return place.scrollY > old.scrollY;
  return false;
}

export const ACTIVE_LINE = 80;

/** The last heading whose top lies at most 80 px below the top of the view; -1 before the first. */
export function activeHeading(offsets: number[], scrollY: number): number {
  let active = -1;
  offsets.forEach((top, i) => {
    if (top <= scrollY + ACTIVE_LINE) active = i;
  });
  return active;
}

/** The last tracked anchor with a top from 0 to 80 px below the top of the view; -1 when none. */
export function activeAnchor(offsets: { anchor: string; top: number }[], scrollY: number): number {
  let active = -1;
  offsets.forEach((o, i) => {
    if (o.top >= 0 && o.top <= scrollY + ACTIVE_LINE) active = i;
  });
  return active;
}

export function bookmarkTitle(frac: number, label: string | null): string {
  const percent = `${Math.round(frac * 100)}%`;
  return (label ? `${percent} · ${label}` : percent).slice(0, 80);
}

// ------------------------------------------------------------- headings

export interface HeadingRow {
  level: number;
  text: string;
  index: number;
  id: string;
}

export function headingRows(doc: Document): HeadingRow[] {
  return Array.from(doc.querySelectorAll("h1, h2, h3, h4, h5, h6")).map((h, index) => ({
    level: Number(h.localName.slice(1)),
    text: h.textContent?.trim() || "(untitled)",
    index,
    id: h.id,
  }));
}

// --------------------------------------------------------- reading style

const WIDTH_ORDER: ReadWidth[] = ["narrow", "medium", "wide", "full"];

export function styleAfterIntent(style: ReaderStyle, intent: StyleIntent): Partial<ReaderStyle> {
  switch (intent) {
    case "fontUp":
      return { fontSize: Math.min(30, style.fontSize + 1) };
    case "fontDown":
      return { fontSize: Math.max(14, style.fontSize - 1) };
    case "fontReset":
      return { fontSize: 18 };
    case "cycleWidth": {
      const at = WIDTH_ORDER.indexOf(style.readWidth);
      return { readWidth: WIDTH_ORDER[(at + 1) % WIDTH_ORDER.length] as ReadWidth };
    }
  }
}

// ------------------------------------------------------ auto-extract options

/** What every auto extract asks: which headings cut, which sections stay, and where they go. */
export interface SectionOptions {
  headingLevels: number[];
  skipEmpty: boolean;
  minContentLength: number;
  extractPriority: number;
  extractParentMode: "root" | "current";
}

export interface AutoExtractOptions extends SectionOptions {
  includeImages: boolean;
  extractContentFormat: "html" | "markdown";
}

export const AUTO_EXTRACT_KEY = "bw_autoextract_opts";
export const CONTENTS_OPEN_KEY = "bw_article_contents_open";

export const DEFAULT_AUTO_EXTRACT: Readonly<AutoExtractOptions> = Object.freeze({
  headingLevels: [1, 2, 3, 4, 5, 6],
  skipEmpty: true,
  minContentLength: 0,
  includeImages: true,
  extractContentFormat: "html",
  extractPriority: 0.5,
  extractParentMode: "root",
});

/** A stored options text as an object; {} when it is not one. */
export function storedOptionsObject(text: string | null): Record<string, unknown> {
  try {
    const parsed: unknown = text ? JSON.parse(text) : null;
    return isPlainObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

/** The shared options of a stored object, each field checked; anything unreadable takes its default. */
export function parseSectionOptions(
  raw: Record<string, unknown>,
  d: Readonly<SectionOptions>,
): SectionOptions {
  const levels = Array.isArray(raw.headingLevels)
    ? [
        ...new Set(
          raw.headingLevels.filter((l): l is number => Number.isInteger(l) && l >= 1 && l <= 6),
        ),
      ].sort()
    : [...d.headingLevels];
  return {
    headingLevels: levels,
    skipEmpty: typeof raw.skipEmpty === "boolean" ? raw.skipEmpty : d.skipEmpty,
    minContentLength: isFiniteNumber(raw.minContentLength)
      ? Math.min(500, Math.max(0, Math.round(raw.minContentLength)))
      : d.minContentLength,
    extractPriority: isFiniteNumber(raw.extractPriority)
      ? Math.min(1, Math.max(0, raw.extractPriority))
      : d.extractPriority,
    extractParentMode: raw.extractParentMode === "current" ? "current" : "root",
  };
}

/** Stored options, each field checked; anything unreadable takes its default. */
export function parseAutoExtractOptions(text: string | null): AutoExtractOptions {
  const raw = storedOptionsObject(text);
  const d = DEFAULT_AUTO_EXTRACT;
  return {
    ...parseSectionOptions(raw, d),
    includeImages: typeof raw.includeImages === "boolean" ? raw.includeImages : d.includeImages,
    extractContentFormat: raw.extractContentFormat === "markdown" ? "markdown" : "html",
  };
}
