// The article file: every HTML source is one self-contained document in the
// media store. This module writes the standard wrapper around captured
// bodies, records extracts and clozes as highlight marks in notes, and holds
// the small document helpers used when pages are captured and shown.

import { themeRootCss } from "../../shell/themeRootCss";
import { BIDI_CONTENT_CLASS, bidiContentCss } from "./bidiContent";
import { isHttpUrl } from "./httpUrl";

export const READER_OVERRIDES_ID = "bw-reader-overrides";

/** The highlight-mark stylesheet, in terms of the ten highlight variables. */
export const extractMarkCss = [
  "mark.bw-extract { background: var(--extract-highlight-bg-soft, rgba(217,138,79,0.13)); color: inherit; border-radius: 2px; box-shadow: inset 0 -1px 0 var(--extract-highlight-border, rgba(217,138,79,0.28)); -webkit-box-decoration-break: clone; box-decoration-break: clone; }",
  "mark.bw-extract mark.bw-extract { background: var(--extract-highlight-bg, rgba(217,138,79,0.22)); box-shadow: inset 0 -1px 0 var(--extract-highlight-border-strong, rgba(217,138,79,0.38)); }",
  "mark.bw-extract[data-eid] { cursor: pointer; }",
  "mark.bw-cloze { background: var(--cloze-highlight-bg, rgba(255,77,109,0.34)); color: inherit; border-radius: 2px; box-shadow: 0 0 0 1px var(--cloze-highlight-border, rgba(255,77,109,0.52)); -webkit-box-decoration-break: clone; box-decoration-break: clone; }",
  "mark.bw-cloze mark.bw-cloze { background: var(--cloze-highlight-bg-strong, rgba(255,77,109,0.6)); box-shadow: 0 0 0 1px var(--cloze-highlight-border-strong, rgba(255,77,109,0.7)); }",
  "mark.bw-extract mark.bw-cloze, mark.bw-cloze mark.bw-extract { background: linear-gradient(to top, var(--extract-highlight-bg-strong, rgba(217,138,79,0.42)) 0 34%, var(--cloze-highlight-bg, rgba(255,77,109,0.34)) 34% 100%); box-shadow: 0 0 0 1px var(--cloze-highlight-border, rgba(255,77,109,0.52)), inset 0 -1px 0 var(--extract-highlight-border, rgba(217,138,79,0.28)); }",
  "mark .bw-rendered-math { display: inline-block; vertical-align: middle; padding: 0 2px; border-radius: 3px; background: inherit; }",
  "mark .bw-rendered-math .katex-display { display: block; text-align: center; margin: 0.4em 0; }",
  "mark .bw-rendered-math .mop.op-limits { padding: 0.2em 0; }",
  "mark.bw-reviewing, mark.bw-reviewing .bw-rendered-math { background: #3fb95044; box-shadow: 0 0 0 2px #3fb95099; }",
].join("\n");

const BASE_CSS = [
  "html { background: #14110f; }",
  'body { background: #14110f; color: #f1eae2; font-family: "Iowan Old Style", "Palatino Linotype", Georgia, serif; font-size: 18px; line-height: 1.8; margin: 0 auto; max-width: 46em; padding: 36px 5% 90px; }',
  'h1, h2, h3, h4, h5, h6 { font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; line-height: 1.3; }',
  "img, iframe { max-width: 100%; height: auto; display: block; }",
  "iframe[src*='youtube'], .bw-youtube-embed-placeholder { width: 100%; max-width: 720px; aspect-ratio: 16 / 9; height: auto; }",
  "a { color: #d98a4f; text-decoration: none; } a:hover { text-decoration: underline; }",
  "blockquote { margin: 1em 0; padding-inline-start: 1em; border-inline-start: 3px solid #3a322c; color: #a89d92; font-style: italic; }",
  "pre, code { background: #1c1815; border-radius: 4px; } pre { padding: 0.8em 1em; overflow-x: auto; } code { padding: 0 0.2em; }",
  "table { border-collapse: collapse; } th, td { border: 1px solid #3a322c; padding: 0.3em 0.6em; } th { background: #1c1815; }",
  "ul, ol { padding-inline-start: 1.6em; }",
  "figure { margin: 1.2em auto; text-align: center; } figcaption { font-size: 0.85em; color: #a89d92; }",
  "hr { border: 0; border-top: 1px solid #3a322c; }",
  "::selection { background: #d98a4f44; }",
].join("\n");

const INFOBOX_CSS =
  "table.infobox, table.infobox-3cols, table.infobox-full-data, table.wikitable { float: none !important; width: 100% !important; max-width: 100% !important; margin: 1em 0 !important; }";

/** The standard article document around a body; "<" and ">" are dropped from the title. */
export function wrapArticleHtml(bodyHtml: string, title = ""): string {
  const cleanTitle = title.replace(/[<>]/g, "");
  const css = [BASE_CSS, bidiContentCss, themeRootCss(), extractMarkCss, INFOBOX_CSS].join("\n");
  return [
    "<!DOCTYPE html>",
    '<html lang="en"><head><meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${cleanTitle}</title>`,
    `<style>${css}</style>`,
    `<style id="${READER_OVERRIDES_ID}"></style>`,
    `</head><body class="${BIDI_CONTENT_CLASS}">${bodyHtml}</body></html>`,
  ].join("\n");
}

const MARK_TAG = /<mark\b[^>]*\b(?:bw-extract|bw-cloze)\b/i;

/** True for HTML notes: markup from the start, or a highlight mark anywhere. */
export function isHtmlContent(text: string | null | undefined): boolean {
  if (!text) return false;
  return /^\s*</.test(text) || MARK_TAG.test(text);
}

export type MarkKind = "extract" | "cloze";

const MARK_ATTRIBUTES: Record<MarkKind, { className: string; attribute: string }> = {
  extract: { className: "bw-extract", attribute: "data-eid" },
  cloze: { className: "bw-cloze", attribute: "data-iid" },
};

function escapeText(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/\r?\n/g, "<br>");
}

/**
 * The note with the first occurrence of `text` wrapped in a highlight mark
 * of this kind and id, or null when the text is blank, already marked or not
 * found. In an HTML note the text must lie within one text node; a plain
 * note becomes one paragraph.
 */
export function markTextInNote(
  content: string,
  text: string,
  id: string,
  kind: MarkKind,
): string | null {
  const target = text.trim();
  const { className, attribute } = MARK_ATTRIBUTES[kind];
  if (target === "" || content.includes(`${attribute}="${id}"`)) return null;
  if (isHtmlContent(content)) {
    const doc = new DOMParser().parseFromString(`<body>${content}`, "text/html");
    const existing = Array.from(doc.body.querySelectorAll(`mark.${className}`)).some(
      (m) => m.getAttribute(attribute) === id,
    );
    if (existing) return content;
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = (node.nodeValue ?? "").indexOf(target);
      if (at < 0) continue;
      const middle = (node as Text).splitText(at);
      middle.splitText(target.length);
      const mark = doc.createElement("mark");
      mark.className = className;
      mark.setAttribute(attribute, id);
      middle.replaceWith(mark);
      mark.appendChild(middle);
      return doc.body.innerHTML;
    }
    return null;
  }
  const at = content.indexOf(target);
  if (at < 0) return null;
  return `<p>${escapeText(content.slice(0, at))}<mark class="${className}" ${attribute}="${id}">${escapeText(target)}</mark>${escapeText(content.slice(at + target.length))}</p>`;
}

/**
 * A parent note with a new extract's or cloze's text marked, or null when it
 * stays as it is. Only HTML notes take marks: a Markdown note would turn into
 * one escaped paragraph and lose its formatting.
 */
export function markParentNote(
  content: string,
  text: string,
  id: string,
  kind: MarkKind,
): string | null {
  if (!isHtmlContent(content)) return null;
  const next = markTextInNote(content, text, id, kind);
  return next !== null && next !== content ? next : null;
}

function serialize(doc: Document): string {
  return `<!DOCTYPE html>\n${doc.documentElement.outerHTML}`;
}

const INLINE_IMAGE = /^data:image\/([^;,]+);base64,/i;

function imageExtension(type: string): string {
  const t = type.toLowerCase();
  if (t === "jpeg" || t === "pjpeg") return "jpg";
  if (t === "svg+xml") return "svg";
  if (t === "x-icon" || t === "vnd.microsoft.icon") return "ico";
  return /^[a-z0-9]+$/.test(t) ? t : "png";
}

/**
 * Moves inline base64 pictures into the media store: each distinct data URL
 * is saved once and every image showing it points at "media:<path>".
 */
export async function inlineDataImagesAsMedia(
  html: string,
  save: (dataUrl: string, extension: string) => Promise<string>,
): Promise<{ html: string; mediaPaths: string[] }> {
  if (!html.includes("data:image/")) return { html, mediaPaths: [] };
  const doc = new DOMParser().parseFromString(html, "text/html");
  const saved = new Map<string, string>();
  for (const img of Array.from(doc.querySelectorAll("img[src]"))) {
    const src = (img.getAttribute("src") ?? "").trim();
    const m = INLINE_IMAGE.exec(src);
    if (!m) continue;
    let path = saved.get(src);
    if (path === undefined) {
      path = await save(src, imageExtension(m[1] as string));
      saved.set(src, path);
    }
    img.setAttribute("src", `media:${path}`);
    img.removeAttribute("srcset");
  }
  return { html: serialize(doc), mediaPaths: [...new Set(saved.values())] };
}

/** The document with its own base element replaced by one naming `url`, first in the head. */
export function withBaseHref(html: string, url: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const base of Array.from(doc.querySelectorAll("base"))) base.remove();
  const base = doc.createElement("base");
  base.setAttribute("href", url);
  doc.head.prepend(base);
  return serialize(doc);
}

/** The document's own title, else the given title, else the fallback (all trimmed). */
export function pickArticleTitle(html: string, title: string | null, fallback: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const own = doc.querySelector("title")?.textContent?.trim();
  return own || title?.trim() || fallback;
}

const RELATIVE_SOURCES: [selector: string, attribute: string][] = [
  ["a[href], area[href]", "href"],
  ["img[src], video[src], audio[src], source[src], track[src]", "src"],
  ["video[poster]", "poster"],
];

const INLINE_SRCSET = /(^|[\s,])(data|media|blob):/i;

function resolved(value: string, base: string): string {
  const text = value.trim();
  if (text === "" || text.startsWith("#") || /^[a-z][a-z0-9+.-]*:/i.test(text)) return value;
  try {
    return new URL(text, base).href;
  } catch {
    return value;
  }
}

/**
 * Makes the relative addresses of a shown page absolute against the page's
 * http(s) address: the sanitiser removes `<base>` from every document, and a
 * frame document given inline has no address of its own to resolve against.
 */
export function resolveRelativeAddresses(doc: Document, pageUrl: string | null | undefined): void {
  if (!pageUrl || !isHttpUrl(pageUrl)) return;
  const base = pageUrl.trim();
  for (const [selector, attribute] of RELATIVE_SOURCES) {
    for (const el of Array.from(doc.querySelectorAll(selector))) {
      const value = el.getAttribute(attribute) ?? "";
      const next = resolved(value, base);
      if (next !== value) el.setAttribute(attribute, next);
    }
  }
  for (const el of Array.from(doc.querySelectorAll("[srcset]"))) {
    const value = el.getAttribute("srcset") ?? "";
    // A data: URL holds commas, so a list with one cannot be split at them;
    // such a list (and one naming the store or a blob) is left whole.
    if (INLINE_SRCSET.test(value)) continue;
    const next = value
      .split(",")
      .map((candidate) => {
        const [url = "", ...rest] = candidate.trim().split(/\s+/);
        return [resolved(url, base), ...rest].join(" ");
      })
      .join(", ");
    if (next !== value) el.setAttribute("srcset", next);
  }
}
