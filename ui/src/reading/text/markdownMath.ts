// The program's one Markdown renderer: Markdown with "$…$" and "$$…$$" math
// to safe HTML. Formulas are cut out before Markdown parsing (so Markdown
// never touches TeX) and rendered with KaTeX; media images become asset
// addresses; the Markdown's HTML passes the sanitiser, and the formulas are
// put back into it afterwards (see renderMarkdownMath).

import katex from "katex";
import { Lexer, Marked } from "marked";
import "katex/dist/katex.min.css";
import katexCss from "katex/dist/katex.min.css?raw";
import { appDataDirCached, mediaAssetUrlSync } from "../../media/mediaStore";
import { type ImageSrcDecision, sanitizeHtml } from "../html/sanitize";
import { BLOCK_RULE_CHECKS } from "./blockRuleChecks";
import { renderedSource } from "./htmlToMarkdown";
import { topLevelChunks } from "./markdownBlocks";
import { DISPLAY_MATH, INLINE_MATH, pattern } from "./mathDelimiters";
import { mediaPathFromMarkdownSrc } from "./mediaSrc";

export { mediaPathFromMarkdownSrc };

const marked = new Marked({ gfm: true, breaks: true, async: false, tokenizer: BLOCK_RULE_CHECKS });

// Above this size a text is read in top-level pieces (see parseInChunks).
const CHUNK_SIZE = 1024;

/**
 * Markdown to raw HTML, a long text read piece by piece. The lexer cuts its
 * input from the front after every token, and the web view's engine copies
 * what remains each time a pattern runs on it, so one long text costs time
 * in the square of its length. Pieces that end where a new top-level block
 * starts are read one after another by one lexer (link definitions shared,
 * inline text read once all blocks are known), which gives the same tokens.
 */
export function parseInChunks(text: string, size = CHUNK_SIZE): string {
  if (text.length <= size) return marked.parse(text) as string;
  const lexer = new Lexer(marked.defaults);
  const source = text.replace(/\r\n|\r/g, "\n");
  for (const chunk of topLevelChunks(source, size)) lexer.blockTokens(chunk, lexer.tokens);
  for (const next of lexer.inlineQueue) {
    lexer.state.inRawBlock = false;
    lexer.inlineTokens(next.src, next.tokens);
  }
  lexer.inlineQueue = [];
  return marked.parser(lexer.tokens) as string;
}

/**
 * Markdown to raw HTML. The parser recurses once per nesting level, so a
 * text nested thousands deep (quotes in quotes, lists in lists) overflows
 * the stack; that is reported as one plain failure rather than a crash.
 */
function parseMarkdown(text: string): string {
  try {
    return parseInChunks(text);
  } catch (error) {
    if (error instanceof RangeError) throw new Error("the text is nested too deeply to show");
    throw error;
  }
}

/** KaTeX never runs commands that reach outside the formula, and macro expansion is bounded. */
const KATEX_OPTIONS = {
  throwOnError: false,
  trust: false,
  maxExpand: 200,
  maxSize: 50,
  strict: "ignore",
  output: "htmlAndMathml",
} as const;

const MATRIX_ENVIRONMENTS =
  "cases|matrix|pmatrix|bmatrix|Bmatrix|vmatrix|Vmatrix|aligned|align|array";

/**
 * Repairs TeX from exports that escaped it twice ("\\frac\{a\}"), and
 * matrices whose row breaks were reduced to one backslash between cells.
 */
export function normalizeLegacyKatexExpression(tex: string): string {
  let out = tex;
  if (/\\\\[A-Za-z]+[\s\S]*?\\[_{}]/.test(out)) {
    out = out.replace(/\\\\(?=[A-Za-z])/g, "\\").replace(/\\([_{}])/g, "$1");
  }
  const env = new RegExp(
    `(\\\\begin\\{(${MATRIX_ENVIRONMENTS})\\})([\\s\\S]*?)(\\\\end\\{\\2\\})`,
    "g",
  );
  return out.replace(env, (whole, open: string, _name: string, body: string, close: string) => {
    if (body.includes("\\\\")) return whole;
    const first = body.indexOf("&");
    const last = body.lastIndexOf("&");
    if (first < 0 || first === last) return whole;
    let fixed = "";
    for (let i = 0; i < body.length; i++) {
      const c = body[i] as string;
      const next = body[i + 1] ?? "";
      if (c === "\\" && i > first && i < last && !/[A-Za-z,;:!_{}[\]()]/.test(next)) {
        fixed += "\\\\";
      } else {
        fixed += c;
      }
    }
    return open + fixed + close;
  });
}

let mediaBaseLoad: Promise<boolean> | null = null;

/**
 * Resolves the folder that media images are read from; false when it cannot
 * be known. Rendering is synchronous, so it is asked for before the first render.
 */
export function initMediaBase(): Promise<boolean> {
  mediaBaseLoad ??= appDataDirCached().then(
    () => {
      // A long text kept from before may hold media images left unresolved.
      lastLong = null;
      return true;
    },
    (error: unknown) => {
      console.warn("[media] the media folder for rendered images is unknown", error);
      mediaBaseLoad = null;
      return false;
    },
  );
  return mediaBaseLoad;
}

/** The faces KaTeX's markup uses, as font shorthands. */
const KATEX_FACES = [
  "KaTeX_AMS",
  "KaTeX_Caligraphic",
  "bold 1em KaTeX_Caligraphic",
  "KaTeX_Fraktur",
  "bold 1em KaTeX_Fraktur",
  "KaTeX_Main",
  "bold 1em KaTeX_Main",
  "italic 1em KaTeX_Main",
  "italic bold 1em KaTeX_Main",
  "italic 1em KaTeX_Math",
  "italic bold 1em KaTeX_Math",
  "KaTeX_SansSerif",
  "bold 1em KaTeX_SansSerif",
  "italic 1em KaTeX_SansSerif",
  "KaTeX_Script",
  "KaTeX_Size1",
  "KaTeX_Size2",
  "KaTeX_Size3",
  "KaTeX_Size4",
  "KaTeX_Typewriter",
].map((f) => (f.includes(" 1em ") ? f : `1em ${f}`));

// How long a render waits for the faces at most; past it the text is shown anyway.
const FONT_WAIT_MS = 3000;

let mathFontsLoad: Promise<void> | null = null;

/**
 * Loads KaTeX's faces before the first formulas are shown. The web view
 * fetches a face only when laid-out text first asks for it and then lays
 * out every formula again, which on a long math text costs as much as the
 * first layout; loaded beforehand, the text is laid out once.
 */
export function loadMathFonts(): Promise<void> {
  const fonts = typeof document === "undefined" ? undefined : document.fonts;
  if (!fonts) return Promise.resolve();
  mathFontsLoad ??= Promise.race([
    Promise.all(KATEX_FACES.map((f) => fonts.load(f).catch(() => []))).then(() => undefined),
    new Promise<void>((resolve) => setTimeout(resolve, FONT_WAIT_MS)),
  ]);
  return mathFontsLoad;
}

function resolveMediaImage(src: string): ImageSrcDecision {
  if (!src.startsWith("media:")) return null;
  let raw = src.slice("media:".length);
  try {
    raw = decodeURIComponent(raw);
  } catch {
    // Kept as written: a stray "%" is part of the name.
  }
  const path = mediaPathFromMarkdownSrc(raw);
  if (path === null) return { blocked: "unsafe-media" };
  try {
    // The prefix keeps a path that itself begins "media/" from losing that folder.
    const url = mediaAssetUrlSync(`media:${path}`);
    return url === null ? null : { src: url };
  } catch {
    return { blocked: "unsafe-media" };
  }
}

function escapeAttribute(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/"/g, "&quot;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;");
}

// Texts repeat their formulas (a variable named again and again); KaTeX is
// by far the slowest step of a render, so recent results are kept. The
// cache is emptied when full rather than ordered, which is enough for
// repetition within one text.
const MATH_CACHE_LIMIT = 4000;
const mathCache = new Map<string, string>();

/** One formula as the rendered math element; `delimiter` is "$" or "$$". */
export function renderMathElement(source: string, delimiter: "$" | "$$"): string {
  const key = `${delimiter}\u0000${source}`;
  const cached = mathCache.get(key);
  if (cached !== undefined) return cached;
  const html = mathElement(source, delimiter, false);
  remember(key, html);
  return html;
}

function remember(key: string, html: string): void {
  if (mathCache.size >= MATH_CACHE_LIMIT) mathCache.clear();
  mathCache.set(key, html);
}

/** KaTeX's markup of one formula, TeX already cleaned. */
function katexMarkup(tex: string, display: boolean): string {
  const key = `${display ? "K$$" : "K$"}\u0000${tex}`;
  const cached = mathCache.get(key);
  if (cached !== undefined) return cached;
  const html = katex.renderToString(tex, { ...KATEX_OPTIONS, displayMode: display });
  remember(key, html);
  return html;
}

// Named also by the drawing of deferred formulas (lazyMath.ts) and their stylesheet.
const PENDING_MATH_CLASS = "bw-math-pending";
const PENDING_DISPLAY_CLASS = "bw-math-pending-display";

/**
 * The rendered math element of one formula. A deferred one holds its source
 * text in place of KaTeX's markup until `typesetMath` draws it; it counts in
 * the surface's text exactly as the drawn one does (by `data-quor-math`).
 */
function mathElement(source: string, delimiter: "$" | "$$", defer: boolean): string {
  const stripped = source.replace(/\\require\{[^}]*\}/g, "");
  const tex = normalizeLegacyKatexExpression(stripped);
  const written = `${delimiter}${source}${delimiter}`;
  const mdSource =
    tex !== stripped ? ` data-md-source="${escapeAttribute(encodeURIComponent(written))}"` : "";
  const math = escapeAttribute(`${delimiter}${tex}${delimiter}`);
  if (defer) {
    const classes =
      delimiter === "$$" ? `${PENDING_MATH_CLASS} ${PENDING_DISPLAY_CLASS}` : PENDING_MATH_CLASS;
    return `<span class="bw-rendered-math ${classes}" data-quor-math="${math}"${mdSource}>${math}</span>`;
  }
  return `<span class="bw-rendered-math" data-quor-math="${math}"${mdSource}>${katexMarkup(
    tex,
    delimiter === "$$",
  )}</span>`;
}

/**
 * Draws a deferred formula with KaTeX, in place: the element, its attributes
 * and any text-mark classes on it stay, so offsets and marks are unchanged.
 * Does nothing to a formula already drawn.
 */
export function typesetMath(el: Element): void {
  if (!el.classList.contains(PENDING_MATH_CLASS)) return;
  const written = el.getAttribute("data-quor-math") ?? "";
  const display = written.length >= 4 && written.startsWith("$$") && written.endsWith("$$");
  const tex = display ? written.slice(2, -2) : written.slice(1, -1);
  el.innerHTML = katexMarkup(tex, display);
  el.classList.remove(PENDING_MATH_CLASS, PENDING_DISPLAY_CLASS);
}

/**
 * Puts a drawn formula back to its source text, as `renderMarkdownMath`
 * defers it; `typesetMath` draws it again. Text-mark classes stay.
 */
export function untypesetMath(el: Element): void {
  if (el.classList.contains(PENDING_MATH_CLASS)) return;
  const written = el.getAttribute("data-quor-math") ?? "";
  const display = written.length >= 4 && written.startsWith("$$") && written.endsWith("$$");
  el.textContent = written;
  el.classList.add(PENDING_MATH_CLASS);
  if (display) el.classList.add(PENDING_DISPLAY_CLASS);
}

// biome-ignore lint/suspicious/noControlCharactersInRegex: NUL never occurs in text, so it marks a cut-out formula
const PLACEHOLDER = /\u0000([DI])(\d+)\u0000/g;

let renderCount = 0;
const SLOT_WORD = "QUORVALEMATH";

export interface MarkdownRenderOptions {
  /**
   * Formulas stand as their source text until `typesetMath` draws them: a
   * long text is shown at once and its formulas are drawn as they come into
   * view, instead of the web view laying out every formula first.
   */
  deferMath?: boolean;
}

/**
 * Markdown with math to sanitised HTML; a blank text gives "".
 *
 * Formulas are cut out before Markdown parsing and stand in the Markdown's
 * HTML as slots while it is sanitised; KaTeX's markup (made by our own call
 * with `trust` off, from TeX it escapes) is put into the slots afterwards.
 * The sanitiser thus never has to re-parse KaTeX's large output, and nothing
 * the text says reaches the page unsanitised. A slot is a quoted word in the
 * text: the sanitised markup writes a quote as it is in text but as "&quot;"
 * in an attribute value, so a slot that the Markdown put inside an attribute
 * is never filled, and the slots' word holds a fresh key on each render, so
 * one written into the text by hand stays text.
 */
export function renderMarkdownMath(markdown: string, options: MarkdownRenderOptions = {}): string {
  const defer = options.deferMath === true;
  if (markdown.length < LONG_TEXT) return renderUncached(markdown, defer);
  if (lastLong?.markdown !== markdown || lastLong.defer !== defer) {
    lastLong = { markdown, defer, html: renderUncached(markdown, defer) };
  }
  return lastLong.html;
}

// A long text opened again (the reader reopened, its marks changed) is not
// rendered again: the last long text's markup is kept.
const LONG_TEXT = 64 * 1024;
let lastLong: { markdown: string; defer: boolean; html: string } | null = null;

function renderUncached(markdown: string, defer: boolean): string {
  if (markdown.trim() === "") return "";
  const resolveImageSrc = resolveMediaImage;
  if (!markdown.includes("$")) {
    return sanitizeHtml(parseMarkdown(markdown), "markdown", { resolveImageSrc });
  }
  const rendered: string[] = [];
  const cut = (kind: "D" | "I", delimiter: "$" | "$$") => (_m: string, tex: string) => {
    rendered.push(defer ? mathElement(tex, delimiter, true) : renderMathElement(tex, delimiter));
    return `\u0000${kind}${rendered.length - 1}\u0000`;
  };
  const text = markdown
    .replace(pattern(DISPLAY_MATH), cut("D", "$$"))
    .replace(pattern(INLINE_MATH), cut("I", "$"));
  if (rendered.length === 0) {
    return sanitizeHtml(parseMarkdown(text), "markdown", { resolveImageSrc });
  }
  renderCount += 1;
  const key = `${renderCount.toString(36)}${Math.random().toString(36).slice(2, 10)}`;
  const html = parseMarkdown(text).replace(
    PLACEHOLDER,
    (_m, _kind, n: string) => `&quot;${SLOT_WORD}${key}-${n}&quot;`,
  );
  const clean = sanitizeHtml(html, "markdown", { resolveImageSrc });
  return fillSlots(clean, new RegExp(`"${SLOT_WORD}${key}-(\\d+)"`, "g"), rendered);
}

/**
 * The clean markup with each slot replaced by its formula. The pieces are
 * joined, not copied into one new text: the engine keeps a joined text as
 * its parts until it is read, and KaTeX's markup is long.
 */
function fillSlots(clean: string, slot: RegExp, rendered: readonly string[]): string {
  let out = "";
  let at = 0;
  for (let m = slot.exec(clean); m !== null; m = slot.exec(clean)) {
    out += clean.slice(at, m.index) + (rendered[Number(m[1])] ?? "");
    at = m.index + m[0].length;
  }
  return at === 0 ? clean : out + clean.slice(at);
}

const NO_MATH_INSIDE = "script, style, textarea, pre, code, .katex, math, [data-quor-math]";
const WHOLE_DOCUMENT = /^\s*(?:<!doctype|<html[\s>])/i;

function escapeText(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** A text's formulas rendered and the text between escaped, as markup; null without formulas. */
function renderTextMath(text: string, mdSource: string | null): string | null {
  const pieces: { at: number; end: number; html: string }[] = [];
  const collect = (re: RegExp, delimiter: "$" | "$$") => {
    for (const m of text.matchAll(pattern(re))) {
      const at = m.index ?? 0;
      const end = at + m[0].length;
      if (pieces.some((p) => at < p.end && p.at < end)) continue;
      let html = renderMathElement(m[1] as string, delimiter);
      if (mdSource !== null && !html.includes(" data-md-source=")) {
        html = html.replace("<span ", `<span data-md-source="${escapeAttribute(mdSource)}" `);
      }
      pieces.push({ at, end, html });
    }
  };
  collect(DISPLAY_MATH, "$$");
  collect(INLINE_MATH, "$");
  if (pieces.length === 0) return null;
  pieces.sort((a, b) => a.at - b.at);
  let out = "";
  let at = 0;
  for (const p of pieces) {
    out += escapeText(text.slice(at, p.at)) + p.html;
    at = p.end;
  }
  return out + escapeText(text.slice(at));
}

/**
 * Renders the "$" formulas of a document's text in place. Code, scripts,
 * styles, text areas and formulas already rendered are left alone; a
 * formula inside an element that records its Markdown source keeps that
 * source. Answers how many text nodes changed.
 */
export function renderMathInDocument(doc: Document): number {
  const root = doc.body ?? doc.documentElement;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const found: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if ((node.nodeValue ?? "").includes("$") && !node.parentElement?.closest(NO_MATH_INSIDE)) {
      found.push(node as Text);
    }
  }
  let changed = 0;
  for (const node of found) {
    const source = node.parentElement?.closest("[data-md-source]")?.getAttribute("data-md-source");
    const html = renderTextMath(node.nodeValue ?? "", source ?? null);
    if (html === null) continue;
    const holder = doc.createElement("template");
    holder.innerHTML = html;
    node.replaceWith(holder.content);
    changed++;
  }
  return changed;
}

/** `renderMathInDocument` on text: a whole document stays whole, a fragment a fragment. */
export function renderHtmlMath(html: string): string {
  if (!html.includes("$")) return html;
  if (WHOLE_DOCUMENT.test(html)) {
    const doc = new DOMParser().parseFromString(html, "text/html");
    if (renderMathInDocument(doc) === 0) return html;
    return `<!DOCTYPE html>\n${doc.documentElement.outerHTML}`;
  }
  const doc = document.implementation.createHTMLDocument("");
  doc.body.innerHTML = html;
  return renderMathInDocument(doc) === 0 ? html : doc.body.innerHTML;
}

/** Every rendered formula given back as its source text. */
export function restoreRenderedHtmlMath(html: string): string {
  if (!html.includes("data-quor-math")) return html;
  const whole = WHOLE_DOCUMENT.test(html);
  const doc = whole
    ? new DOMParser().parseFromString(html, "text/html")
    : document.implementation.createHTMLDocument("");
  if (!whole) doc.body.innerHTML = html;
  for (const el of Array.from(doc.querySelectorAll("[data-quor-math]"))) {
    if (!el.isConnected) continue;
    el.replaceWith(doc.createTextNode(renderedSource(el) ?? ""));
  }
  return whole ? `<!DOCTYPE html>\n${doc.documentElement.outerHTML}` : doc.body.innerHTML;
}

const KATEX_FONTS = import.meta.glob<string>("/node_modules/katex/dist/fonts/*.woff2", {
  query: "?inline",
  import: "default",
  eager: true,
});

/**
 * KaTeX's stylesheet for documents shown in sandboxed frames: such a frame
 * has no origin of its own to fetch the program's font files from, so each
 * face is given inline (WOFF2 only, which the web view reads).
 */
export const KATEX_CSS = katexCss.replace(
  /src:url\(fonts\/([^)]+?)\.woff2\)[^;}]*/g,
  (whole, name: string) => {
    const data = KATEX_FONTS[`/node_modules/katex/dist/fonts/${name}.woff2`];
    return data ? `src:url(${data}) format("woff2")` : whole;
  },
);
