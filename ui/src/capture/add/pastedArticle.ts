// Cleaning what was copied from a web page before it becomes an article:
// lazily loaded pictures and frames get their real addresses, YouTube embeds
// take the one stored form, relative addresses become absolute against the
// page, and the page's own styling and scripts are dropped.

import { resolveRelativeAddresses } from "../../reading/html/articleHtml";
import { isPlaceholderSrc } from "../../reading/html/placeholderSrc";
import { normalizeYoutubeEmbeds, restoreLazyIframeSources } from "../../reading/html/youtubeEmbeds";

const LAZY_SOURCES = [
  "data-src",
  "data-original",
  "data-lazy-src",
  "data-hi-res-src",
  "data-full-src",
];
const LAZY_SRCSETS = ["data-srcset", "data-lazy-srcset"];
const DROPPED_ELEMENTS = "style, meta, link, script, noscript, template, base";
const DROPPED_ATTRIBUTES = new Set(["style", "class", "bgcolor", "background", "color", "face"]);

function restoreLazyImages(doc: Document): void {
  for (const img of Array.from(doc.querySelectorAll("img"))) {
    if (isPlaceholderSrc(img.getAttribute("src"))) {
      const real = LAZY_SOURCES.map((a) => img.getAttribute(a)?.trim()).find(Boolean);
      if (real) img.setAttribute("src", real);
    }
    if (!img.hasAttribute("srcset")) {
      const set = LAZY_SRCSETS.map((a) => img.getAttribute(a)?.trim()).find(Boolean);
      if (set) img.setAttribute("srcset", set);
    }
  }
}

/**
 * A srcset that holds a data:, media: or blob: address is left whole: such
 * addresses may hold commas, so the set cannot be split into candidates.
 */
function absoluteAddresses(doc: Document, pageUrl: string): void {
  const kept: Array<[Element, string]> = [];
  for (const el of Array.from(doc.querySelectorAll("[srcset]"))) {
    const set = el.getAttribute("srcset") ?? "";
    if (/\b(?:data|media|blob):/i.test(set)) {
      kept.push([el, set]);
      el.removeAttribute("srcset");
    }
  }
  resolveRelativeAddresses(doc, pageUrl);
  for (const [el, set] of kept) el.setAttribute("srcset", set);
}

function stripPresentation(doc: Document): void {
  for (const el of Array.from(doc.querySelectorAll(DROPPED_ELEMENTS))) el.remove();
  for (const el of Array.from(doc.body.querySelectorAll("*"))) {
    for (const name of el.getAttributeNames()) {
      const lower = name.toLowerCase();
      if (DROPPED_ATTRIBUTES.has(lower) || lower.startsWith("data-")) el.removeAttribute(name);
    }
  }
}

export interface PastedArticle {
  bodyHtml: string;
  title: string;
}

export function cleanPastedDocument(fragment: string, sourceUrl: string | null): PastedArticle {
  const doc = new DOMParser().parseFromString(fragment, "text/html");
  restoreLazyImages(doc);
  restoreLazyIframeSources(doc);
  normalizeYoutubeEmbeds(doc);
  if (sourceUrl) absoluteAddresses(doc, sourceUrl);
  const title = doc.title.trim() || "Pasted article";
  stripPresentation(doc);
  return { bodyHtml: doc.body.innerHTML, title };
}

/** A picture alone on the clipboard, as the article's one figure. */
export function pastedImageHtml(dataUrl: string): string {
  const img = `<img src="${dataUrl.replace(/"/g, "&quot;")}" alt="Pasted image">`;
  return `<figure>${img}</figure>`;
}
