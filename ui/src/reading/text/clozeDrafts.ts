// Turning a selection of a shown document into note text and cloze cards:
// the extract's title and Markdown, and the cloze drafted from the selected
// text inside its enclosing block (so the card keeps its context).

import { insertClozeAtRange } from "../../capture/editor/clozeEdits";
import { sanitizeArticleHtml } from "../html/sanitize";
import { htmlFragmentToMarkdown, renderedSource } from "./htmlToMarkdown";

/** What a document reports for a cloze: the text and, when it could be measured, its block. */
export interface ClozeSelectionPayload {
  text: string;
  blockHtml?: string | null;
  noteHtml?: string | null;
  contextText?: string | null;
  contextStart?: number | null;
  contextEnd?: number | null;
}

export interface TextRange {
  start: number;
  end: number;
}

const DISPLAY = /\$\$([^$]+)\$\$/g;

/** Every "$$x$$" as inline "$x$". */
export function inlineDisplayMath(text: string): string {
  return text.replace(DISPLAY, (_m, inner: string) => `$${inner}$`);
}

/** A title from selected text: its first non-empty line with display math made inline, ≤ 80 characters. */
export function deriveExtractTitle(text: string): string {
  const folded = text.replace(DISPLAY, (_m, inner: string) => `$${inner.trim()}$`);
  const line = folded.split(/\r?\n|\r/).find((l) => l.trim() !== "") ?? "";
  return line.replace(/\s+/g, " ").trim().slice(0, 80);
}

/** The trimmed Markdown, else the trimmed text, else null. */
export function preferMarkdownSelection(
  text: string | null,
  markdown: string | null,
): string | null {
  return markdown?.trim() || text?.trim() || null;
}

/** Note Markdown for a selection: its HTML converted when that gives anything, else the text. */
export function selectionToNoteMarkdown(
  text: string,
  html: string | null | undefined,
  baseUrl?: string | null,
): string {
  if (html && html.trim() !== "") {
    const clean = new DOMParser().parseFromString(sanitizeArticleHtml(html), "text/html");
    const markdown = htmlFragmentToMarkdown(clean.body.innerHTML, baseUrl);
    if (markdown !== "") return markdown;
  }
  return text.trim();
}

const SKIPPED = new Set(["script", "style"]);

/** The text of an HTML block as the document counts it: formulas as their source. */
export function htmlPlainText(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}`, "text/html");
  const walk = (node: Node): string => {
    if (node.nodeType === 3) return node.nodeValue ?? "";
    if (node.nodeType !== 1) return "";
    const el = node as Element;
    if (SKIPPED.has(el.localName)) return "";
    const source = renderedSource(el);
    if (source !== null) return source;
    let out = "";
    for (const child of Array.from(el.childNodes)) out += walk(child);
    return out;
  };
  return walk(doc.body);
}

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * Where the selected text lies in its block: the measured offsets when they
 * hold the text, else its only occurrence, else the occurrence nearest the
 * measured offsets (null on a tie or without offsets).
 */
export function locateSelection(
  text: string,
  target: string,
  start?: number | null,
  end?: number | null,
): TextRange | null {
  const given = isFiniteNumber(start) && isFiniteNumber(end);
  if (given) {
    const clamp = (v: number) => Math.min(text.length, Math.max(0, Math.trunc(v)));
    let a = Math.min(clamp(start), clamp(end));
    let b = Math.max(clamp(start), clamp(end));
    while (a < b && /\s/.test(text[a] as string)) a++;
    while (b > a && /\s/.test(text[b - 1] as string)) b--;
    if (target === "" || text.slice(a, b) === target) return { start: a, end: b };
  }
  if (target === "") return null;
  const found: TextRange[] = [];
  for (let at = text.indexOf(target); at >= 0; at = text.indexOf(target, at + 1)) {
    found.push({ start: at, end: at + target.length });
  }
  if (found.length === 1) return found[0] as TextRange;
  if (found.length === 0 || !given) return null;
  const distance = (r: TextRange) => Math.abs(r.start - start) + Math.abs(r.end - end);
  const sorted = [...found].sort((x, y) => distance(x) - distance(y));
  const [best, second] = sorted as [TextRange, TextRange];
  return distance(best) === distance(second) ? null : best;
}

/** Converts HTML to cloze Markdown, planting the markers at text offsets while it converts. */
class ClozePlanter {
  private pos = 0;
  openPlaced = false;
  closePlaced = false;

  constructor(
    private readonly start: number,
    private readonly end: number,
    private readonly open: string,
    private readonly close = "}}",
  ) {}

  /** Advances over `length` characters and answers the markers that fall inside them. */
  private markers(length: number): [offset: number, marker: string][] {
    const from = this.pos;
    const to = from + length;
    this.pos = to;
    const cuts: [number, string][] = [];
    if (!this.openPlaced && this.start >= from && this.start < to) {
      cuts.push([this.start - from, this.open]);
      this.openPlaced = true;
    }
    if (this.openPlaced && !this.closePlaced && this.end > from && this.end <= to) {
      cuts.push([this.end - from, this.close]);
      this.closePlaced = true;
    }
    return cuts;
  }

  /** Text with its markers; `shape` is applied to each piece between them. */
  private withMarkers(raw: string, shape: (piece: string) => string): string {
    let out = "";
    let at = 0;
    for (const [offset, marker] of this.markers(raw.length)) {
      out += shape(raw.slice(at, offset)) + marker;
      at = offset;
    }
    return out + shape(raw.slice(at));
  }

  text(raw: string): string {
    return this.withMarkers(raw, (piece) => piece.replace(/\s+/g, " "));
  }

  /** A formula or Markdown block counts whole: a marker inside it goes before or after it. */
  atomic(source: string): string {
    let before = "";
    let after = "";
    for (const [, marker] of this.markers(source.length)) {
      if (marker === this.open) before = marker;
      else after = marker;
    }
    return before + source + after;
  }

  node(node: Node): string {
    if (node.nodeType === 3) return this.text(node.nodeValue ?? "");
    if (node.nodeType !== 1) return "";
    const el = node as Element;
    const tag = el.localName;
    if (SKIPPED.has(tag)) return "";
    const source = renderedSource(el);
    if (source !== null) return this.atomic(source);
    const inner = () => this.children(el);
    const block = (text: string) => `\n\n${text}\n\n`;
    switch (tag) {
      case "br":
        return "\n";
      case "strong":
      case "b":
        return `**${inner()}**`;
      case "i":
      case "em":
        return `*${inner()}*`;
      case "code":
        return `\`${inner()}\``;
      case "pre": {
        const before = [this.openPlaced, this.closePlaced];
        const raw = this.rawText(el);
        if (before[0] !== this.openPlaced || before[1] !== this.closePlaced) return block(raw);
        const lang = /(?:^|\s)language-(\S+)/.exec(el.querySelector("code")?.className ?? "")?.[1];
        return block(`\`\`\`${lang ?? ""}\n${raw.replace(/\n+$/, "")}\n\`\`\``);
      }
      case "a": {
        const text = inner();
        const href = el.getAttribute("href");
        return href ? `[${text}](${href})` : text;
      }
      case "li": {
        const list = el.parentElement;
        const ordered = list?.localName === "ol";
        const index = list
          ? Array.from(list.children)
              .filter((c) => c.localName === "li")
              .indexOf(el)
          : 0;
        const marker = ordered ? `${index + 1}. ` : "- ";
        return `${marker}${inner().trim().replace(/\n/g, "\n  ")}`;
      }
      case "ul":
      case "ol": {
        const items = Array.from(el.childNodes).map((c) => this.node(c));
        return `\n${items.filter((t) => t.trim() !== "").join("\n")}\n`;
      }
      case "table":
        return block(this.table(el));
      case "blockquote":
        return block(
          inner()
            .trim()
            .split("\n")
            .map((l) => `> ${l}`)
            .join("\n"),
        );
      case "p":
      case "div":
      case "section":
      case "article":
      case "figure":
      case "figcaption":
        return block(inner());
      default: {
        if (/^h[1-6]$/.test(tag)) return block(`**${inner().trim()}**`);
        return inner();
      }
    }
  }

  /** A pre's text as written, markers included, formulas as their source. */
  private rawText(el: Element): string {
    let out = "";
    for (const child of Array.from(el.childNodes)) {
      if (child.nodeType === 3) {
        out += this.withMarkers(child.nodeValue ?? "", (piece) => piece);
      } else if (child.nodeType === 1) {
        const source = renderedSource(child as Element);
        out += source !== null ? this.atomic(source) : this.rawText(child as Element);
      }
    }
    return out;
  }

  private table(table: Element): string {
    const rows = Array.from(table.querySelectorAll("tr"));
    const lines: string[] = [];
    rows.forEach((tr, i) => {
      const cells = Array.from(tr.children).filter(
        (c) => c.localName === "td" || c.localName === "th",
      );
      const texts = cells.map((c) => this.children(c).replace(/\s+/g, " ").trim());
      lines.push(`| ${texts.join(" | ")} |`);
      if (i === 0 && cells.some((c) => c.localName === "th")) {
        lines.push(`| ${cells.map(() => "---").join(" | ")} |`);
      }
    });
    return lines.join("\n");
  }

  children(el: Element): string {
    let out = "";
    for (const child of Array.from(el.childNodes)) out += this.node(child);
    return out;
  }
}

/** Cloze Markdown of a block with the markers planted at [start, end); null when they cannot be. */
export function plantClozeInHtml(html: string, start: number, end: number, n = 1): string | null {
  const open = `{{c${Math.max(1, Math.trunc(n))}::`;
  const doc = new DOMParser().parseFromString(`<body>${html}`, "text/html");
  const planter = new ClozePlanter(start, end, open);
  const converted = planter.children(doc.body);
  if (!planter.openPlaced || !planter.closePlaced) return null;
  const cleaned = converted
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
  return cleaned.includes(open) ? cleaned : null;
}

/** The cloze text drafted from a document's selection, or null when none can be made. */
export function buildClozeDraftFromSelection(payload: ClozeSelectionPayload, n = 1): string | null {
  const html = payload.noteHtml || payload.blockHtml || null;
  const target = (payload.text ?? "").trim();
  const { contextStart: cs, contextEnd: ce } = payload;
  let range: TextRange | null;
  if (html) range = locateSelection(htmlPlainText(html), target, cs, ce);
  else range = isFiniteNumber(cs) && isFiniteNumber(ce) ? { start: cs, end: ce } : null;
  if (html && range) {
    const planted = plantClozeInHtml(html, range.start, range.end, n);
    if (planted !== null) return planted;
  }
  const context = payload.contextText;
  if (context) {
    const inContext = locateSelection(context, target, cs, ce);
    if (inContext) {
      const wrapped = insertClozeAtRange(context, inContext.start, inContext.end, n).text;
      if (wrapped !== context) return wrapped;
    }
  }
  if (html || target === "") return null;
  return `{{c${Math.max(1, Math.trunc(n))}::${target}}}`;
}

/**
 * One cloze in a Markdown text for a selection: at the selection's range
 * when the text there is the selection (its Markdown, else its plain
 * text), else at the only occurrence of it, else the selection alone as a
 * cloze of its own. Null for an empty selection.
 */
export function clozeMarkdownRange(
  markdown: string,
  selectionText: string,
  range?: TextRange | null,
  n = 1,
  selectionMarkdown?: string | null,
): string | null {
  const plain = selectionText.trim();
  const md = (selectionMarkdown ?? "").trim();
  if (plain === "" && md === "") return null;
  const wrap = (start: number, end: number) => {
    const wrapped = insertClozeAtRange(markdown, start, end, n).text;
    return wrapped === markdown ? null : wrapped;
  };
  const candidates = [md, plain].filter((c) => c !== "");
  if (range) {
    for (const c of candidates) {
      if (markdown.slice(range.start, range.end).trim() !== c) continue;
      const wrapped = wrap(range.start, range.end);
      if (wrapped !== null) return wrapped;
    }
  }
  for (const c of candidates) {
    const at = markdown.indexOf(c);
    if (at < 0 || markdown.indexOf(c, at + 1) >= 0) continue;
    const wrapped = wrap(at, at + c.length);
    if (wrapped !== null) return wrapped;
  }
  return `{{c${Math.max(1, Math.trunc(n))}::${md || plain}}}`;
}
