// The program's one HTML sanitiser. Everything that is put into the page as
// markup (rendered Markdown, card fields) or stored and shown as an article
// document passes through here. It works by allow-list: DOMPurify keeps only
// known elements and attributes, and the rules below narrow what may stay on
// top of that. Rendered text reaches SQL and files through the readers'
// actions, so a link or an image may only point at the web, a mail address,
// an anchor, the program's own media files or an inline picture.

import createDOMPurify, { type Config, type DOMPurify } from "dompurify";
import { normalizeYoutubeEmbedsInHtml, parseYoutubeUrl } from "./youtubeEmbeds";

/**
 * The kinds of markup the sanitiser knows; each has its own rules on top of
 * the shared ones. "markdown" is a fragment shown inside the page; "article"
 * is a whole document shown in a sandboxed frame and stored as a file.
 */
export type SanitizeProfile = "markdown" | "article";

export type ImageSrcDecision = { src: string } | { blocked: string } | null;

export interface SanitizeOptions {
  /**
   * Rewrites an image source before the URL rules see it (media references
   * become asset addresses): a new source, a reason to block it (kept in
   * `data-blocked-media-src`), or null to leave it to the rules.
   */
  resolveImageSrc?: (src: string) => ImageSrcDecision;
}

/** Elements that never stay, whatever the profile. */
const FORBIDDEN_TAGS = [
  "script",
  "style",
  "form",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "applet",
  "base",
  "meta",
  "link",
  "noscript",
  "template",
  "button",
  "select",
  "option",
  "textarea",
  "portal",
];

/** Attributes whose value is fetched or followed. */
const URL_ATTRIBUTES = new Set([
  "href",
  "src",
  "xlink:href",
  "action",
  "formaction",
  "data",
  "poster",
  "cite",
  "background",
  "ping",
  "longdesc",
  "lowsrc",
  "dynsrc",
  "usemap",
  "manifest",
  "codebase",
  "archive",
  "classid",
  "profile",
  "icon",
  "itemtype",
]);

/** Block elements whose direction follows their own text when they name none. */
const BIDI_TAGS = new Set(
  "p,li,h1,h2,h3,h4,h5,h6,blockquote,td,th,dd,dt,figcaption,summary".split(","),
);

// biome-ignore lint/suspicious/noControlCharactersInRegex: browsers ignore these inside a URL scheme
const CONTROL_AND_SPACE = /[\u0000-\u0020\u007f]/g;

/** The compact, lower-cased form under which a URL's scheme is judged. */
function compactUrl(value: string): string {
  return value.replace(CONTROL_AND_SPACE, "").toLowerCase();
}

/** True when the address may stay in this attribute. */
export function isAllowedUrl(value: string, attribute: string): boolean {
  const url = compactUrl(value);
  if (url.startsWith("#")) return url.length > 1 || attribute === "href";
  if (url.startsWith("http://") || url.startsWith("https://")) return true;
  if (url.startsWith("asset://localhost/")) return true;
  if (url.startsWith("mailto:")) return attribute === "href";
  if (url.startsWith("data:image/")) return attribute === "src";
  return false;
}

const SCHEME = /^[a-z][a-z0-9+.-]*:/;

/**
 * The article documents' rule: as above, and also addresses relative to the
 * page (they hold no scheme, so they cannot run anything) and media files of
 * the store as image sources. A picture may be an SVG `image` by its href.
 */
export function isAllowedArticleUrl(value: string, attribute: string, tag: string): boolean {
  const url = compactUrl(value);
  const imageSource = attribute === "src" || (tag === "image" && attribute !== "data");
  if (url.startsWith("media:")) return imageSource;
  if (url.startsWith("data:image/")) return imageSource;
  if (isAllowedUrl(value, attribute)) return true;
  return url !== "" && !url.startsWith("#") && !SCHEME.test(url);
}

/** Every candidate of a srcset must be allowed, else the whole attribute goes. */
function isAllowedSrcset(value: string, allowed: (url: string) => boolean): boolean {
  const candidates = value
    .split(",")
    .map((c) => c.trim())
    .filter((c) => c !== "");
  // A data URL's own comma splits it; such a srcset is refused whole.
  return candidates.every((c) => {
    const url = c.split(/\s+/)[0] ?? "";
    return !compactUrl(url).startsWith("data:") && allowed(url);
  });
}

/** Inline styles that could fetch, run or rebind something. */
const UNSAFE_STYLE =
  /url\s*\(|image-set|expression|javascript:|vbscript:|-moz-binding|behavior|@import|\\/i;

export function isSafeStyle(value: string): boolean {
  return !UNSAFE_STYLE.test(value.replace(/\/\*[\s\S]*?\*\//g, ""));
}

const CONFIG: Config = {
  FORBID_TAGS: FORBIDDEN_TAGS,
  FORBID_ATTR: ["formaction", "action"],
  // MathML's annotation holds a formula's TeX source as text; KaTeX writes it.
  ADD_TAGS: ["semantics", "annotation"],
  ALLOW_DATA_ATTR: true,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  // DOMPurify's own first check on attribute values, widened by the media
  // address; the URL rules in the hook decide what finally stays.
  ALLOWED_URI_REGEXP:
    /^(?:(?:https?|mailto):|asset:\/\/localhost\/|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  WHOLE_DOCUMENT: false,
};

/**
 * Whole article documents: the head with its title, charset and viewport,
 * style elements (their text is cleaned below), JSON data scripts (a book's
 * table of contents), YouTube embed frames and element ids (anchors of a
 * book's contents) stay; every other script, frame and fetching head
 * element goes.
 */
const ARTICLE_CONFIG: Config = {
  ...CONFIG,
  FORBID_TAGS: [
    ...FORBIDDEN_TAGS.filter((t) => !["style", "meta", "iframe", "script"].includes(t)),
    "animate",
    "animatemotion",
    "animatetransform",
    "set",
  ],
  FORBID_ATTR: ["formaction", "action", "srcdoc", "ping", "http-equiv", "sandbox"],
  ADD_TAGS: ["semantics", "annotation", "title", "meta", "style", "script", "iframe"],
  ADD_ATTR: ["allow", "allowfullscreen", "referrerpolicy", "charset", "content"],
  ALLOWED_URI_REGEXP:
    /^(?:(?:https?|mailto|media|data):|asset:\/\/localhost\/|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  // Ids are the anchors of a book's contents; the elements that could shadow
  // the document's own properties by id or name are checked in the hook.
  SANITIZE_DOM: false,
  WHOLE_DOCUMENT: true,
  RETURN_DOM: true,
};

/** Elements whose id or name becomes a property of the document. */
const NAMED_ON_DOCUMENT = new Set(["img", "form", "embed", "object", "iframe"]);

const JSON_SCRIPT_TYPES = new Set(["application/json", "application/ld+json"]);

function isJsonScript(el: Element): boolean {
  return JSON_SCRIPT_TYPES.has((el.getAttribute("type") ?? "").trim().toLowerCase());
}

/**
 * Style sheets of an article may not fetch or hide anything: escapes and
 * comments go first (so neither can spell a function name), then imports,
 * and every address function gives way to "none".
 */
export function cleanArticleCss(css: string): string {
  return css
    .replace(/\\[0-9a-f]{1,6}\s?/gi, "")
    .replace(/\\(.)/g, "$1")
    .replace(/\\/g, "")
    .replace(/\/\*[\s\S]*?(?:\*\/|$)/g, "")
    .replace(/@import[^;]*(?:;|$)/gi, "")
    .replace(/(?:url|src|(?:-webkit-)?image-set)\s*\((?:[^()]|\([^()]*\))*\)?/gi, "none")
    .replace(/expression\s*\(|-moz-binding|behavior\s*:/gi, "");
}

/** A frame may stay only as a YouTube embed (already normalised then). */
function isKeptFrame(el: Element): boolean {
  if (el.hasAttribute("srcdoc")) return false;
  return parseYoutubeUrl(el.getAttribute("src")) !== null;
}

// Each kind of markup has its own sanitiser, configured once: DOMPurify then
// skips reading a config on every call, and everything the rules add (task
// boxes, bidi directions, blocked pictures, script types) is done inside its
// one walk over the tree instead of in passes of their own.
let markdownPurifier: DOMPurify | null = null;
let articlePurifier: DOMPurify | null = null;
let currentOptions: SanitizeOptions = {};
const blockedImages = new WeakMap<Element, string>();

/** The attribute rules both kinds share; `keepUrl` judges the addresses. */
function addAttributeRules(
  p: DOMPurify,
  article: boolean,
  keepUrl: (node: Element, name: string, value: string) => boolean,
): void {
  p.addHook("uponSanitizeAttribute", (node, data) => {
    const name = data.attrName;
    if (name.startsWith("on")) {
      data.keepAttr = false;
      return;
    }
    if (name === "style") {
      if (!isSafeStyle(data.attrValue)) data.keepAttr = false;
      return;
    }
    if (
      article &&
      (name === "id" || name === "name") &&
      NAMED_ON_DOCUMENT.has(node.nodeName.toLowerCase()) &&
      data.attrValue in document
    ) {
      data.keepAttr = false;
      return;
    }
    if (name === "src" && node.nodeName.toLowerCase() === "img" && currentOptions.resolveImageSrc) {
      const decision = currentOptions.resolveImageSrc(data.attrValue);
      if (decision && "src" in decision) data.attrValue = decision.src;
      else if (decision && "blocked" in decision) {
        blockedImages.set(node, decision.blocked);
        data.keepAttr = false;
        return;
      }
    }
    if ((name === "srcset" || URL_ATTRIBUTES.has(name)) && !keepUrl(node, name, data.attrValue)) {
      data.keepAttr = false;
    }
  });
  p.addHook("afterSanitizeAttributes", (node) => {
    const el = node as Element;
    const tag = el.localName;
    if (tag === "input") {
      // Task-list boxes only, read-only.
      if ((el.getAttribute("type") ?? "").toLowerCase() !== "checkbox") el.remove();
      else el.setAttribute("disabled", "");
      return;
    }
    // Whatever happened to its attributes, no script that could run stays.
    if (article && tag === "script" && !isJsonScript(el)) {
      el.remove();
      return;
    }
    if (BIDI_TAGS.has(tag) && !el.hasAttribute("dir")) el.setAttribute("dir", "auto");
    const reason = blockedImages.get(el);
    if (reason !== undefined) el.setAttribute("data-blocked-media-src", reason);
  });
}

function markdownSanitizer(): DOMPurify {
  if (markdownPurifier) return markdownPurifier;
  const p = createDOMPurify(window);
  p.setConfig({ ...CONFIG, RETURN_DOM: true });
  addAttributeRules(p, false, (_node, name, value) => {
    if (name === "srcset") return isAllowedSrcset(value, (u) => isAllowedUrl(u, "src"));
    return isAllowedUrl(value, name);
  });
  markdownPurifier = p;
  return p;
}

function articleSanitizer(): DOMPurify {
  if (articlePurifier) return articlePurifier;
  const p = createDOMPurify(window);
  p.setConfig(ARTICLE_CONFIG);
  p.addHook("uponSanitizeElement", (node, data) => {
    const el = node as Element;
    // A removed node is noticed by DOMPurify and not walked any further.
    switch (data.tagName) {
      case "script":
        if (!isJsonScript(el)) el.remove();
        break;
      case "iframe":
        if (!isKeptFrame(el)) el.remove();
        break;
      case "meta":
        // A refresh could send the frame to a page that speaks as its document.
        if (el.hasAttribute("http-equiv")) el.remove();
        break;
      case "style":
        el.textContent = cleanArticleCss(el.textContent ?? "");
        break;
    }
  });
  addAttributeRules(p, true, (node, name, value) => {
    const tag = node.nodeName.toLowerCase();
    if (name === "srcset") return isAllowedSrcset(value, (u) => isAllowedArticleUrl(u, "src", tag));
    return isAllowedArticleUrl(value, name, tag);
  });
  articlePurifier = p;
  return p;
}

/** Sanitises an HTML fragment and answers the clean fragment's markup. */
export function sanitizeHtml(
  html: string,
  _profile: "markdown",
  options: SanitizeOptions = {},
): string {
  const p = markdownSanitizer();
  currentOptions = options;
  try {
    const body = p.sanitize(html) as unknown as HTMLElement | null;
    return body ? body.innerHTML : "";
  } finally {
    currentOptions = {};
  }
}

// The HTML parser skips white space before the first tag; DOMPurify would
// keep it as text at the start of the body.
const LEADING_SPACE = /^[\r\n\t ]+/;

/**
 * Parses and sanitises a whole article document in one walk and answers
 * the clean document. YouTube embeds are normalised first, in text form,
 * only when the text names YouTube or holds a frame.
 */
export function sanitizeArticleToDocument(html: string): Document {
  const text = normalizeYoutubeEmbedsInHtml(html).replace(LEADING_SPACE, "");
  const root = articleSanitizer().sanitize(text) as unknown as HTMLElement | null;
  return root?.ownerDocument ?? new DOMParser().parseFromString("", "text/html");
}

/** An article document as stored and shown: "<!DOCTYPE html>", a line break and the clean document. */
export function sanitizeArticleHtml(html: string): string {
  return `<!DOCTYPE html>\n${sanitizeArticleToDocument(html).documentElement.outerHTML}`;
}
