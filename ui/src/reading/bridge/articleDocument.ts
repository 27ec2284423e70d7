// Preparing a stored article document for the reader's sandboxed frame:
// sanitised again (older files are covered too), media pictures pointed at
// their asset addresses, the page's own address applied to relative links,
// and the bridge script with its styles put in. The rendered variant also
// has its formulas rendered and YouTube frames replaced by placeholders.

import { normalizeMediaRef } from "../../media/mediaRef";
import { themeRootCss } from "../../shell/themeRootCss";
import { extractMarkCss, READER_OVERRIDES_ID, resolveRelativeAddresses } from "../articleHtml";
import { BIDI_CONTENT_STYLE_ID, bidiContentCss } from "../bidiContent";
import { sanitizeArticleDocument } from "../html/sanitize";
import { replaceYoutubeIframesInDocument } from "../youtubeEmbeds";
import bridgeScript from "./article-bridge.js?raw";

/** The document's script; the program's page policy allows exactly this text by its hash. */
export const ARTICLE_BRIDGE_SCRIPT: string = bridgeScript;
/** The frame may run the bridge and nothing else: no origin, no forms, no popups, no navigation. */
export const ARTICLE_FRAME_SANDBOX = "allow-scripts";

export const BRIDGE_SCRIPT_ID = "__article_bridge__";
export const BRIDGE_STYLE_ID = "__article_bridge_style__";
export const HIGHLIGHT_VARS_ID = "__article_highlight_vars__";
export const KATEX_STYLE_ID = "__article_katex_css__";
const CSP_META_ID = "__article_csp__";

let hashLoad: Promise<string> | null = null;

/** "sha256-<base64>" of the bridge script, as a policy names it. */
export function articleBridgeHash(): Promise<string> {
  hashLoad ??= crypto.subtle
    .digest("SHA-256", new TextEncoder().encode(ARTICLE_BRIDGE_SCRIPT))
    .then((digest) => {
      let binary = "";
      for (const byte of new Uint8Array(digest)) binary += String.fromCharCode(byte);
      return `sha256-${btoa(binary)}`;
    });
  return hashLoad;
}

/**
 * The document's own policy, in addition to whatever the page passes on to
 * it: only the bridge runs, pictures and media come from the web, inline
 * data or the program's files, and nothing connects, frames or submits.
 */
export function articleFramePolicy(bridgeHash: string): string {
  return [
    "default-src 'none'",
    `script-src '${bridgeHash}'`,
    "style-src 'unsafe-inline'",
    "img-src http: https: data: asset:",
    "media-src http: https: data: asset:",
    "font-src data:",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}

export interface BridgeParts {
  katexCss?: string;
  readingCss?: string;
  /** The bridge's hash; with it the document carries its own policy. */
  bridgeHash?: string | null;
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
    CSP_META_ID,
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
  if (parts.bridgeHash) {
    const meta = doc.createElement("meta");
    meta.id = CSP_META_ID;
    meta.setAttribute("http-equiv", "Content-Security-Policy");
    meta.setAttribute("content", articleFramePolicy(parts.bridgeHash));
    head.prepend(meta);
  }
  const script = doc.createElement("script");
  script.id = BRIDGE_SCRIPT_ID;
  script.textContent = ARTICLE_BRIDGE_SCRIPT;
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
  bridgeHash?: string | null;
}

export interface PreparedArticle {
  /** What the frame shows. */
  rendered: string;
  /** The document before math and placeholders, for the contents and auto extract. */
  rawDocument: Document;
  readonly raw: string;
}

export function prepareArticleDocument(
  stored: string,
  readingCss: string,
  options: PrepareOptions = {},
): PreparedArticle {
  const doc = new DOMParser().parseFromString(stored, "text/html");
  sanitizeArticleDocument(doc);
  if (options.mediaUrl && (stored.includes("media:") || stored.includes("media/"))) {
    resolveMediaImages(doc, options.mediaUrl);
  }
  resolveRelativeAddresses(doc, options.pageUrl);

  const shown = doc.cloneNode(true) as Document;
  const rendered = options.math ? options.math.renderMathInDocument(shown) : 0;
  replaceYoutubeIframesInDocument(shown);
  addBridge(shown, {
    readingCss,
    katexCss: rendered > 0 ? options.math?.katexCss : "",
    bridgeHash: options.bridgeHash,
  });

  addBridge(doc, { readingCss });
  let raw: string | null = null;
  return {
    rendered: serializeDocument(shown),
    rawDocument: doc,
    get raw() {
      raw ??= serializeDocument(doc);
      return raw;
    },
  };
}
