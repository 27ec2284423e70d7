// YouTube videos inside documents (articles, pasted pages, rendered
// Markdown): every way a page may embed or link a video becomes one standard
// embed frame, and documents shown in sandboxed frames carry placeholders in
// place of those frames, over which the hosting view draws the real players.

import { parseVideoLink } from "../time/videoLinks";
import { isPlaceholderSrc } from "./placeholderSrc";

export interface YoutubeRef {
  videoId: string;
  /** Whole seconds, only when positive. */
  start?: number;
}

export const YOUTUBE_IFRAME_ALLOW =
  "accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share";
export const YOUTUBE_REFERRER_POLICY = "strict-origin-when-cross-origin";
export const YOUTUBE_FIGURE_CLASS = "bw-youtube-figure";
export const YOUTUBE_PLACEHOLDER_CLASS = "bw-youtube-embed-placeholder";
const DEFAULT_TITLE = "YouTube video";

const YOUTUBE_ORIGIN = "https://www.youtube.com";
/** Texts that cannot hold a YouTube reference are left alone without parsing. */
const YOUTUBE_WORD = /youtu/i;

/** "90", "1m30s", "1h2m3s", "45s" or "45" as seconds; null when unreadable. */
function parseStart(value: string | null): number | null {
  if (value === null) return null;
  const text = value.trim();
  if (/^\d+$/.test(text)) return Number(text);
  const m = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s?)?$/.exec(text);
  if (!m || text === "" || (!m[1] && !m[2] && !m[3])) return null;
  return Number(m[1] ?? 0) * 3600 + Number(m[2] ?? 0) * 60 + Number(m[3] ?? 0);
}

export function parseYoutubeUrl(text: string | null | undefined): YoutubeRef | null {
  if (!text) return null;
  const ref = parseVideoLink(text);
  if (ref?.provider !== "youtube") return null;
  const url = new URL(text.trim());
  const start = parseStart(url.searchParams.get("start")) ?? parseStart(url.searchParams.get("t"));
  return start !== null && start > 0
    ? { videoId: ref.videoId, start: Math.floor(start) }
    : { videoId: ref.videoId };
}

export function youtubeEmbedUrl(ref: YoutubeRef): string {
  const start = ref.start && ref.start > 0 ? `?start=${Math.floor(ref.start)}` : "";
  return `${YOUTUBE_ORIGIN}/embed/${ref.videoId}${start}`;
}

export function youtubeWatchUrl(ref: YoutubeRef): string {
  const start = ref.start && ref.start > 0 ? `&t=${Math.floor(ref.start)}` : "";
  return `${YOUTUBE_ORIGIN}/watch?v=${ref.videoId}${start}`;
}

const LAZY_SOURCES = ["data-src", "data-lazy-src", "data-original", "data-embed-src"];

/** Frames that wait for a script to set their address get it from their data attribute. */
export function restoreLazyIframeSources(root: ParentNode): void {
  for (const frame of Array.from(root.querySelectorAll("iframe"))) {
    if (!isPlaceholderSrc(frame.getAttribute("src"))) continue;
    for (const name of LAZY_SOURCES) {
      const value = frame.getAttribute(name)?.trim();
      if (value) {
        frame.setAttribute("src", value);
        break;
      }
    }
  }
}

function setUnlessPresent(el: Element, name: string, value: string): void {
  if (!el.hasAttribute(name) || el.getAttribute(name)?.trim() === "") el.setAttribute(name, value);
}

/** Rewrites a frame that shows a YouTube video into the standard embed; false for other frames. */
export function normalizeYoutubeIframe(frame: Element): boolean {
  const ref = parseYoutubeUrl(frame.getAttribute("src"));
  if (!ref) return false;
  frame.setAttribute("src", youtubeEmbedUrl(ref));
  setUnlessPresent(frame, "title", DEFAULT_TITLE);
  setUnlessPresent(frame, "width", "560");
  setUnlessPresent(frame, "height", "315");
  frame.setAttribute("loading", "lazy");
  frame.setAttribute("allow", YOUTUBE_IFRAME_ALLOW);
  frame.setAttribute("allowfullscreen", "");
  frame.setAttribute("referrerpolicy", YOUTUBE_REFERRER_POLICY);
  frame.removeAttribute("sandbox");
  frame.removeAttribute("srcdoc");
  return true;
}

function embedFrame(doc: Document, ref: YoutubeRef, title?: string | null): HTMLIFrameElement {
  const frame = doc.createElement("iframe");
  frame.setAttribute("src", youtubeEmbedUrl(ref));
  if (title?.trim()) frame.setAttribute("title", title.trim());
  normalizeYoutubeIframe(frame);
  return frame;
}

function openOnYoutubeLink(doc: Document, ref: YoutubeRef): HTMLAnchorElement {
  const link = doc.createElement("a");
  link.setAttribute("href", youtubeWatchUrl(ref));
  link.textContent = "Open on YouTube";
  return link;
}

/** The embed figure: the frame and a caption link to the video's page. */
export function youtubeFigure(doc: Document, ref: YoutubeRef, title?: string | null): HTMLElement {
  const figure = doc.createElement("figure");
  figure.className = YOUTUBE_FIGURE_CLASS;
  figure.appendChild(embedFrame(doc, ref, title));
  const caption = doc.createElement("figcaption");
  caption.appendChild(openOnYoutubeLink(doc, ref));
  figure.appendChild(caption);
  return figure;
}

const ID_ATTRIBUTES = ["videoid", "video-id", "data-videoid", "data-video-id", "data-youtube-id"];
const YOUTUBE_ID = /^[A-Za-z0-9_-]{11}$/;

export function isYoutubeEmbedElement(el: Element): boolean {
  return el.localName === "iframe" && parseYoutubeUrl(el.getAttribute("src")) !== null;
}

function insideEmbedFigure(el: Element): boolean {
  for (let p = el.parentElement; p; p = p.parentElement) {
    if (p.localName !== "figure") continue;
    if (p.classList.contains(YOUTUBE_FIGURE_CLASS)) return true;
    if (Array.from(p.querySelectorAll("iframe")).some(isYoutubeEmbedElement)) return true;
  }
  return false;
}

/**
 * Normalises every YouTube embed of a document in place: lazy frames get
 * their address, YouTube frames become the standard embed, player elements
 * of embedding libraries and plain links to videos become embed figures.
 */
export function normalizeYoutubeEmbeds(doc: Document): void {
  restoreLazyIframeSources(doc);
  for (const frame of Array.from(doc.querySelectorAll("iframe"))) normalizeYoutubeIframe(frame);
  const players = doc.querySelectorAll("lite-youtube, youtube-embed, [data-youtube-id]");
  for (const player of Array.from(players)) {
    if (player.localName === "iframe" || player.localName === "frame" || !player.parentNode) {
      continue;
    }
    const id = ID_ATTRIBUTES.map((a) => player.getAttribute(a)?.trim() ?? "").find((v) =>
      YOUTUBE_ID.test(v),
    );
    if (!id) continue;
    const title = player.getAttribute("title") ?? player.getAttribute("videotitle");
    player.replaceWith(youtubeFigure(doc, { videoId: id }, title));
  }
  for (const link of Array.from(doc.querySelectorAll("a[href]"))) {
    if (!link.parentNode) continue;
    const ref = parseYoutubeUrl(link.getAttribute("href"));
    if (!ref || insideEmbedFigure(link)) continue;
    placeBlock(link, youtubeFigure(doc, ref, link.textContent));
  }
}

const isBlank = (el: Element) => el.textContent?.trim() === "" && el.children.length === 0;

/**
 * Puts a block element in place of `target`. Inside a paragraph, which
 * cannot hold a figure, the paragraph is split around it as the HTML parser
 * would split it when the document is read again, so a document comes out
 * the same however often it is normalised.
 */
function placeBlock(target: Element, block: Element): void {
  const paragraph = target.parentElement?.closest("p");
  if (!paragraph) {
    target.replaceWith(block);
    return;
  }
  const doc = target.ownerDocument;
  const rest = doc.createRange();
  rest.setStartAfter(target);
  rest.setEnd(paragraph, paragraph.childNodes.length);
  const after = doc.createElement("p");
  for (const attr of Array.from(paragraph.attributes)) after.setAttribute(attr.name, attr.value);
  after.appendChild(rest.extractContents());
  const cut = doc.createRange();
  cut.setStartBefore(target);
  cut.setEnd(paragraph, paragraph.childNodes.length);
  cut.deleteContents();
  paragraph.after(block, after);
  if (isBlank(after)) after.remove();
  if (isBlank(paragraph)) paragraph.remove();
}

const WHOLE_DOCUMENT = /^\s*(?:<!doctype|<html[\s>])/i;
// Style sheets name YouTube frames (an article's own rules do) without
// holding one: they do not send a document through the parser.
const STYLE_BLOCKS = /<style[\s>][\s\S]*?<\/style\s*>/gi;

/** The text form: a whole document stays whole, a fragment stays a fragment. */
export function normalizeYoutubeEmbedsInHtml(html: string): string {
  const markup = html.includes("<style") ? html.replace(STYLE_BLOCKS, "") : html;
  if (!YOUTUBE_WORD.test(markup) && !/<iframe/i.test(markup)) return html;
  if (WHOLE_DOCUMENT.test(html)) {
    const doc = new DOMParser().parseFromString(html, "text/html");
    normalizeYoutubeEmbeds(doc);
    return `<!DOCTYPE html>\n${doc.documentElement.outerHTML}`;
  }
  const doc = document.implementation.createHTMLDocument("");
  doc.body.innerHTML = html;
  normalizeYoutubeEmbeds(doc);
  return doc.body.innerHTML;
}

/**
 * Replaces every YouTube frame of an already normalised document by a
 * placeholder that names the video; the frame's script reports the
 * placeholders and the hosting view draws the players over them.
 */
export function replaceYoutubeIframesInDocument(doc: Document): void {
  let n = 0;
  for (const frame of Array.from(doc.querySelectorAll("iframe"))) {
    const ref = parseYoutubeUrl(frame.getAttribute("src"));
    if (!ref) continue;
    const holder = doc.createElement("div");
    holder.className = YOUTUBE_PLACEHOLDER_CLASS;
    holder.setAttribute("data-bw-youtube-embed-id", `yt-${n++}`);
    holder.setAttribute("data-bw-youtube-src", youtubeEmbedUrl(ref));
    holder.setAttribute("data-bw-youtube-title", frame.getAttribute("title") || DEFAULT_TITLE);
    holder.setAttribute("data-bw-youtube-width", frame.getAttribute("width") || "560");
    holder.setAttribute("data-bw-youtube-height", frame.getAttribute("height") || "315");
    holder.setAttribute("contenteditable", "false");
    holder.appendChild(openOnYoutubeLink(doc, ref));
    frame.replaceWith(holder);
  }
}

export function replaceYoutubeIframesWithPlaceholders(html: string): string {
  if (!YOUTUBE_WORD.test(html)) return html;
  const doc = new DOMParser().parseFromString(html, "text/html");
  normalizeYoutubeEmbeds(doc);
  replaceYoutubeIframesInDocument(doc);
  return `<!DOCTYPE html>\n${doc.documentElement.outerHTML}`;
}
