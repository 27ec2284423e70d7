// Preparing a stored article document for the reader's sandboxed frame:
// sanitised again (older files are covered too), media pictures pointed at
// their asset addresses, the page's own address applied to relative links,
// and the bridge script with its styles put in. The rendered variant also
// has its formulas rendered and YouTube frames replaced by placeholders.

import { normalizeMediaRef } from "../../../media/mediaRef";
import { themeRootCss } from "../../../shell/themeRootCss";
import {
  extractMarkCss,
  READER_OVERRIDES_ID,
  resolveRelativeAddresses,
} from "../../html/articleHtml";
import { BIDI_CONTENT_STYLE_ID, bidiContentCss } from "../../html/bidiContent";
import { sanitizeArticleToDocument } from "../../html/sanitize";
import { replaceYoutubeIframesInDocument } from "../../html/youtubeEmbeds";
import {
  type ArticlePart,
  type FirstPaintTarget,
  type SplitSizes,
  splitForFirstPaint,
} from "./articleParts";

/** The frame may run the bridge and nothing else: no origin, no forms, no popups, no navigation. */
export const ARTICLE_FRAME_SANDBOX = "allow-scripts";

export const BRIDGE_SCRIPT_ID = "__article_bridge__";
export const BRIDGE_STYLE_ID = "__article_bridge_style__";
export const HIGHLIGHT_VARS_ID = "__article_highlight_vars__";
export const KATEX_STYLE_ID = "__article_katex_css__";

/**
 * Where documents load the bridge from: the app's own file. A document given
 * inline takes the page's policy, which runs scripts from the app and no
 * inline script at all, so nothing a document carries can run beside it.
 */
export function articleBridgeUrl(base: string = document.baseURI): string {
  return new URL("article-bridge.js", base).href;
}

export interface BridgeParts {
  katexCss?: string;
  readingCss?: string;
  /** The bridge's address; `articleBridgeUrl()` unless a test names another. */
  bridgeUrl?: string;
}

function styleElement(doc: Document, id: string, css: string): HTMLStyleElement {
  const style = doc.createElement("style");
  style.id = id;
  style.textContent = css;
  return style;
}

/** Puts the bridge, its styles and the reading style into a document (DOM form of `withBridge`). */
export function addBridge(doc: Document, parts: BridgeParts = {}): void {
  const ids = [
    BRIDGE_SCRIPT_ID,
    BRIDGE_STYLE_ID,
    HIGHLIGHT_VARS_ID,
    KATEX_STYLE_ID,
    BIDI_CONTENT_STYLE_ID,
  ];
  for (const id of ids) {
    for (const el of Array.from(doc.querySelectorAll(`[id="${id}"]`))) el.remove();
  }
  const head = doc.head ?? doc.documentElement.insertBefore(doc.createElement("head"), doc.body);
  const overrides = doc.getElementById(READER_OVERRIDES_ID);
  if (overrides) overrides.textContent = parts.readingCss ?? "";
  else head.appendChild(styleElement(doc, READER_OVERRIDES_ID, parts.readingCss ?? ""));
  head.appendChild(styleElement(doc, HIGHLIGHT_VARS_ID, themeRootCss()));
  head.appendChild(styleElement(doc, BIDI_CONTENT_STYLE_ID, bidiContentCss));
  head.appendChild(styleElement(doc, BRIDGE_STYLE_ID, extractMarkCss));
  if (parts.katexCss) {
    head.appendChild(
      styleElement(doc, KATEX_STYLE_ID, `${parts.katexCss}\n.bw-rendered-math{white-space:normal}`),
    );
  }
  const script = doc.createElement("script");
  script.id = BRIDGE_SCRIPT_ID;
  script.setAttribute("src", parts.bridgeUrl ?? articleBridgeUrl());
  (doc.body ?? doc.documentElement).appendChild(script);
}

export function serializeDocument(doc: Document): string {
  return `<!DOCTYPE html>\n${doc.documentElement.outerHTML}`;
}

/** The text form: the bridge and its styles put into an article document. */
export function withBridge(html: string, katexCss = "", readingCss = ""): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  addBridge(doc, { katexCss, readingCss });
  return serializeDocument(doc);
}

/**
 * Points every picture of the media store ("media:<path>") at its asset
 * address for display, keeping the path in `data-bw-media-src` so the
 * saved document names the store file again. Unsafe paths stay as written.
 */
export function resolveMediaImages(doc: Document, assetUrl: (mediaPath: string) => string): void {
  for (const img of Array.from(doc.querySelectorAll("img[src]"))) {
    const src = (img.getAttribute("src") ?? "").trim();
    if (!src.startsWith("media:") && !src.startsWith("media/")) continue;
    const path = normalizeMediaRef(src);
    if (path === null) continue;
    img.setAttribute("data-bw-media-src", path);
    img.setAttribute("src", assetUrl(path));
    img.removeAttribute("srcset");
  }
}

export interface MathRenderer {
  renderMathInDocument: (doc: Document) => number;
  katexCss: string;
}

export interface PrepareOptions {
  /** The asset address of a media path; without it pictures keep their references. */
  mediaUrl?: ((mediaPath: string) => string) | null;
  /** The page's http(s) address, against which relative links and pictures resolve. */
  pageUrl?: string | null;
  /** Absent when the math module could not be loaded: formulas then stay as text. */
  math?: MathRenderer | null;
  bridgeUrl?: string;
  /** Where the reader will look first: a long document is then shown in parts from there. */
  firstPaint?: FirstPaintTarget | null;
  /** How long documents are cut; the defaults suit WebKit on articles of megabytes. */
  splitSizes?: SplitSizes;
}

export interface PreparedArticle {
  /** What the frame shows first. */
  rendered: string;
  /** The document before math and placeholders, for the contents and auto extract. */
  rawDocument: Document;
  readonly raw: string;
  /** What the bridge puts into the shown document after its first paint; empty when shown whole. */
  parts: ArticlePart[];
  partsKey: string;
}

/**
 * A stored document made safe and ready to show: sanitised, media pictures
 * at their asset addresses, relative addresses resolved. Showing it again
 * (`showArticleDocument`) leaves it as it is, so it can be kept and reused.
 */
export function cleanArticleDocument(
  stored: string,
  options: Pick<PrepareOptions, "mediaUrl" | "pageUrl"> = {},
): Document {
  const doc = sanitizeArticleToDocument(stored);
  if (options.mediaUrl && (stored.includes("media:") || stored.includes("media/"))) {
    resolveMediaImages(doc, options.mediaUrl);
  }
  resolveRelativeAddresses(doc, options.pageUrl);
  return doc;
}

/** The shown variant of a clean document (`cleanArticleDocument`), split for its first paint when a target is given. */
export function showArticleDocument(
  doc: Document,
  readingCss: string,
  options: PrepareOptions = {},
): PreparedArticle {
  // Without formulas to draw or players to hold a place for, the shown
  // variant is the raw one: one document.
  const plain = !options.math && !doc.querySelector("iframe");
  const shown = plain ? doc : (doc.cloneNode(true) as Document);
  let katex = false;
  if (!plain) {
    katex = (options.math ? options.math.renderMathInDocument(shown) : 0) > 0;
    replaceYoutubeIframesInDocument(shown);
  }
  addBridge(shown, {
    readingCss,
    katexCss: katex ? options.math?.katexCss : "",
    bridgeUrl: options.bridgeUrl,
  });
  if (!plain) addBridge(doc, { readingCss, bridgeUrl: options.bridgeUrl });

  const split = options.firstPaint
    ? splitForFirstPaint(shown, options.firstPaint, serializeDocument, options.splitSizes)
    : null;
  let raw: string | null = null;
  return {
    rendered: split ? split.first : serializeDocument(shown),
    rawDocument: doc,
    get raw() {
      raw ??= serializeDocument(doc);
      return raw;
    },
    parts: split?.parts ?? [],
    partsKey: split?.key ?? "",
  };
}

export function prepareArticleDocument(
  stored: string,
  readingCss: string,
  options: PrepareOptions = {},
): PreparedArticle {
  return showArticleDocument(cleanArticleDocument(stored, options), readingCss, options);
}
