// The program's one HTML sanitiser. Everything that is put into the page as
// markup (rendered Markdown, card fields, later article documents) passes
// through here. It works by allow-list: DOMPurify keeps only known elements
// and attributes, and the rules below narrow what may stay on top of that.
// Rendered text reaches SQL and files through the readers' actions, so a
// link or an image may only point at the web, a mail address, an anchor,
// the program's own media files or an inline picture.

import createDOMPurify, { type Config, type DOMPurify } from "dompurify";

/** The kinds of markup the sanitiser knows; each has its own rules on top of the shared ones. */
export type SanitizeProfile = "markdown";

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
const BIDI_BLOCKS = "p,li,h1,h2,h3,h4,h5,h6,blockquote,td,th,dd,dt,figcaption,summary";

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

/** Every candidate of a srcset must be allowed, else the whole attribute goes. */
function isAllowedSrcset(value: string): boolean {
  const candidates = value
    .split(",")
    .map((c) => c.trim())
    .filter((c) => c !== "");
  // A data URL's own comma splits it; such a srcset is refused whole.
  return candidates.every((c) => isAllowedUrl(c.split(/\s+/)[0] ?? "", "src"));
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

let purifier: DOMPurify | null = null;
let currentOptions: SanitizeOptions = {};
const blockedImages = new WeakMap<Element, string>();

function setUp(): DOMPurify {
  if (purifier) return purifier;
  const p = createDOMPurify(window);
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
    if (name === "src" && node.nodeName.toLowerCase() === "img" && currentOptions.resolveImageSrc) {
      const decision = currentOptions.resolveImageSrc(data.attrValue);
      if (decision && "src" in decision) data.attrValue = decision.src;
      else if (decision && "blocked" in decision) {
        blockedImages.set(node, decision.blocked);
        data.keepAttr = false;
        return;
      }
    }
    if (name === "srcset") {
      if (!isAllowedSrcset(data.attrValue)) data.keepAttr = false;
      return;
    }
    if (URL_ATTRIBUTES.has(name) && !isAllowedUrl(data.attrValue, name)) data.keepAttr = false;
  });
  p.addHook("afterSanitizeAttributes", (node) => {
    const reason = blockedImages.get(node as Element);
    if (reason !== undefined) (node as Element).setAttribute("data-blocked-media-src", reason);
  });
  purifier = p;
  return p;
}

/** Rules applied to the clean tree: task-list boxes only, read-only; bidi blocks. */
function finish(body: HTMLElement, profile: SanitizeProfile): void {
  for (const input of Array.from(body.querySelectorAll("input"))) {
    if ((input.getAttribute("type") ?? "").toLowerCase() !== "checkbox") input.remove();
    else input.setAttribute("disabled", "");
  }
  if (profile === "markdown") {
    for (const block of Array.from(body.querySelectorAll(BIDI_BLOCKS))) {
      if (!block.hasAttribute("dir")) block.setAttribute("dir", "auto");
    }
  }
}

/** Sanitises an HTML fragment and answers the clean fragment's markup. */
export function sanitizeHtml(
  html: string,
  profile: SanitizeProfile,
  options: SanitizeOptions = {},
): string {
  const p = setUp();
  currentOptions = options;
  try {
    const body = p.sanitize(html, { ...CONFIG, RETURN_DOM: true }) as HTMLElement | null;
    if (!body) return "";
    finish(body, profile);
    return body.innerHTML;
  } finally {
    currentOptions = {};
  }
}
