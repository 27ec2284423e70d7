// Locator JSON as a plain object, the root-locator test, and the root
// locators of every medium. A kind ending in "-root" marks the topic that
// holds a source's reading position. Builders write their keys in one fixed
// order per kind, so the stored text stays stable across rewrites.

export type LocatorObject = Record<string, unknown>;

/** A JSON object from text (locators, source meta); null for empty text, bad JSON, arrays and other non-objects. */
export function parseJsonObject(text: string | null | undefined): Record<string, unknown> | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  return value as Record<string, unknown>;
}

export const parseLocatorObject: (text: string | null | undefined) => LocatorObject | null =
  parseJsonObject;

export function isRootLocator(text: string | null | undefined): boolean {
  const kind = parseLocatorObject(text)?.kind;
  return typeof kind === "string" && kind.endsWith("-root");
}

export const isFiniteNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value);

/** Times are stored in seconds with at most two decimals. */
export function roundSeconds(seconds: number): number {
  return Math.round(seconds * 100) / 100;
}

export const ARTICLE_ROOT_LOCATOR = '{"kind":"article-root","scrollY":0}';
export const IMAGE_ROOT_LOCATOR = '{"kind":"image-root"}';
export const HAND_ROOT_LOCATOR = '{"kind":"hand-root"}';

/** Reading position of an HTML source: scroll fraction (when known) and pixels. */
export function articleRootLocator(scrollY = 0, frac?: number): string {
  return JSON.stringify({
    kind: "article-root",
    frac: isFiniteNumber(frac) ? frac : undefined,
    scrollY,
  });
}

export function markdownRootLocator(file?: string | null, scrollTop = 0, frac = 0): string {
  return JSON.stringify({ kind: "markdown-root", file: file || undefined, scrollTop, frac });
}

/** Each value is 0 unless it is a finite number; null for another kind or bad JSON. */
export function parseMarkdownRootLocator(
  text: string | null | undefined,
): { scrollTop: number; frac: number } | null {
  const obj = parseLocatorObject(text);
  if (obj?.kind !== "markdown-root") return null;
  return {
    scrollTop: isFiniteNumber(obj.scrollTop) ? obj.scrollTop : 0,
    frac: isFiniteNumber(obj.frac) ? obj.frac : 0,
  };
}

/** PDF reading position; `scrollTop` is stored as whole pixels. */
export function pdfRootLocator(
  file: string,
  page = 1,
  view: { pageYFrac?: number; scrollTop?: number } = {},
): string {
  return JSON.stringify({
    file,
    kind: "pdf-root",
    page,
    pageYFrac: isFiniteNumber(view.pageYFrac) ? view.pageYFrac : undefined,
    scrollTop: isFiniteNumber(view.scrollTop) ? Math.round(view.scrollTop) : undefined,
  });
}

/** A playback position and the optional reading endpoint, in stored seconds. */
function playback(position: number, endpoint?: number | null) {
  return {
    position: roundSeconds(position),
    endpoint: isFiniteNumber(endpoint) ? roundSeconds(endpoint) : undefined,
  };
}

/** Playback position (and optional reading endpoint) of a local video or audio file. */
export function timeRootLocator(
  kind: "video-root" | "audio-root",
  file: string,
  position = 0,
  endpoint?: number | null,
): string {
  return JSON.stringify({ file, kind, ...playback(position, endpoint) });
}

export type StreamProvider = "youtube" | "vimeo";

export function streamRootLocator(
  provider: StreamProvider,
  videoId: string,
  position = 0,
  endpoint?: number | null,
): string {
  return JSON.stringify({
    provider,
    videoId,
    kind: "stream-root",
    ...playback(position, endpoint),
  });
}

export interface ObsidianNoteRef {
  vaultId: string;
  vaultName: string;
  relativePath: string;
  contentHash: string;
}

export function obsidianRootLocator(note: ObsidianNoteRef, scrollY = 0): string {
  return JSON.stringify({
    kind: "obsidian-root",
    vaultId: note.vaultId,
    vaultName: note.vaultName,
    relativePath: note.relativePath,
    contentHash: note.contentHash,
    scrollY,
  });
}
