// The rendered text surface in offsets: its plain text is the concatenation
// of its text nodes, where a rendered formula (`data-quor-math`) counts as
// its TeX source with delimiters and the markup inside it counts nothing.
// Selections become ranges of that text, and text marks are drawn back onto
// the same nodes, so a range stored once lands on the same characters.

import { htmlFragmentToMarkdown } from "./htmlToMarkdown";
import {
  type MarkedSegment,
  renderMarkedSegments,
  type TextMark,
  type TextRange,
} from "./textMarks";

const MATH = "data-quor-math";
export const MARK_CLASS = "markdown-text-mark";
export const OVERLAY_CLASS = "markdown-selection-overlay";

const isElement = (node: Node): node is Element => node.nodeType === 1;
const isMath = (node: Node): node is Element => isElement(node) && node.hasAttribute(MATH);

/** A piece of the surface text: a text node, or a formula counted whole. */
interface Piece {
  node: Text | Element;
  start: number;
  text: string;
}

/** The surface's pieces in document order; iterative, so deep nesting cannot overflow. */
function pieces(root: Node): Piece[] {
  const out: Piece[] = [];
  let pos = 0;
  const stack: Node[] = [root];
  while (stack.length > 0) {
    const node = stack.pop() as Node;
    if (node.nodeType === 3) {
      const text = (node as Text).data;
      out.push({ node: node as Text, start: pos, text });
      pos += text.length;
      continue;
    }
    if (node !== root && isMath(node)) {
      const text = node.getAttribute(MATH) ?? "";
      out.push({ node, start: pos, text });
      pos += text.length;
      continue;
    }
    if (isElement(node) && node.classList.contains(OVERLAY_CLASS)) continue;
    const children = node.childNodes;
    for (let i = children.length - 1; i >= 0; i--) stack.push(children[i] as Node);
  }
  return out;
}

export function surfaceText(root: Node): string {
  return pieces(root)
    .map((p) => p.text)
    .join("");
}

/** The formula element around a node, or null. */
function mathAround(root: Node, node: Node): Element | null {
  for (let n: Node | null = node; n && n !== root; n = n.parentNode) if (isMath(n)) return n;
  return null;
}

/**
 * The text offset of a boundary point (node, offset) of a range; a point
 * inside a formula snaps to its start or, with `atEnd`, its end.
 */
export function textOffsetAt(root: Node, node: Node, offset: number, atEnd: boolean): number {
  const list = pieces(root);
  const math = mathAround(root, node);
  if (math) {
    const p = list.find((x) => x.node === math);
    return p ? p.start + (atEnd ? p.text.length : 0) : 0;
  }
  if (node.nodeType === 3) {
    const p = list.find((x) => x.node === node);
    return p ? p.start + Math.min(offset, p.text.length) : 0;
  }
  // A point between children: the length of every piece that ends at or before it.
  const upTo = document.createRange();
  upTo.setStart(root, 0);
  upTo.setEnd(node, offset);
  let before = 0;
  for (const p of list) {
    const end = pieceEnd(p.node);
    if (upTo.comparePoint(end.node, end.offset) !== 0) break;
    before = p.start + p.text.length;
  }
  return before;
}

/** The boundary point just after a piece. */
function pieceEnd(node: Text | Element): { node: Node; offset: number } {
  if (node.nodeType === 3) return { node, offset: (node as Text).length };
  const parent = node.parentNode as Node;
  return { node: parent, offset: Array.prototype.indexOf.call(parent.childNodes, node) + 1 };
}

/** A DOM range of the surface as text offsets, formulas taken whole. */
export function rangeToTextOffsets(root: Node, range: Range): TextRange {
  const start = textOffsetAt(root, range.startContainer, range.startOffset, false);
  const end = textOffsetAt(root, range.endContainer, range.endOffset, true);
  return { start: Math.min(start, end), end: Math.max(start, end) };
}

/** The selected text (trimmed) and its range adjusted to the trimmed text. */
export function selectedTextAt(text: string, range: TextRange): { text: string; range: TextRange } {
  let { start, end } = range;
  while (start < end && /\s/.test(text[start] as string)) start++;
  while (end > start && /\s/.test(text[end - 1] as string)) end--;
  return { text: text.slice(start, end), range: { start, end } };
}

/** A DOM range covering text offsets [start, end) of the surface. */
export function textOffsetsToRange(root: Node, range: TextRange): Range | null {
  const list = pieces(root);
  const dom = document.createRange();
  let started = false;
  for (const p of list) {
    const pEnd = p.start + p.text.length;
    if (!started && range.start < pEnd) {
      if (p.node.nodeType === 3) dom.setStart(p.node, range.start - p.start);
      else dom.setStartBefore(p.node);
      started = true;
    }
    if (started && range.end <= pEnd) {
      if (p.node.nodeType === 3) dom.setEnd(p.node, Math.max(0, range.end - p.start));
      else dom.setEndAfter(p.node);
      return dom;
    }
  }
  return null;
}

const INLINE_WRAPPERS = new Set(["a", "strong", "b", "i", "em", "code"]);

/**
 * The Markdown of a selection: extended to whole formulas, wrapped again in
 * the inline formatting that encloses both ends, converted to Markdown.
 */
export function selectionMarkdown(root: Node, range: Range): string {
  const r = range.cloneRange();
  const startMath = mathAround(root, r.startContainer);
  if (startMath) r.setStartBefore(startMath);
  const endMath = mathAround(root, r.endContainer);
  if (endMath) r.setEndAfter(endMath);
  const holder = document.createElement("div");
  let content: Node = r.cloneContents();
  for (let n: Node | null = r.commonAncestorContainer; n && n !== root; n = n.parentNode) {
    if (isElement(n) && INLINE_WRAPPERS.has(n.localName)) {
      const wrap = n.cloneNode(false);
      wrap.appendChild(content);
      content = wrap;
    }
  }
  holder.appendChild(content);
  for (const el of Array.from(holder.querySelectorAll(`script, style, .${OVERLAY_CLASS}`))) {
    el.remove();
  }
  return htmlFragmentToMarkdown(holder.innerHTML);
}

const MARK_ATTRIBUTES = ["data-mark-ids", "data-extract-ids", "data-cloze-ids"];

function markClasses(kind: NonNullable<MarkedSegment["kind"]>): string[] {
  return [MARK_CLASS, `${MARK_CLASS}-${kind}`, "pdf-text-mark", `pdf-text-mark-${kind}`];
}

function setMarkAttributes(el: Element, seg: MarkedSegment): void {
  el.setAttribute("data-mark-ids", seg.markIds.join(" "));
  el.setAttribute("data-extract-ids", seg.extractIds.join(" "));
  el.setAttribute("data-cloze-ids", seg.clozeIds.join(" "));
}

/** Takes every mark off the surface: mark elements unwrapped, formulas cleared. */
export function clearTextMarks(root: Element): void {
  // Only the places marks were taken from are joined up again: normalising
  // the whole surface walks every node of a long text.
  const touched = new Set<Node>();
  for (const el of Array.from(root.querySelectorAll(`mark.${MARK_CLASS}`))) {
    if (el.parentNode) touched.add(el.parentNode);
    el.replaceWith(...Array.from(el.childNodes));
  }
  for (const el of Array.from(root.querySelectorAll(`[${MATH}].${MARK_CLASS}`))) {
    el.classList.remove(
      ...Array.from(el.classList).filter((c) => /(?:markdown|pdf)-text-mark/.test(c)),
    );
    for (const a of MARK_ATTRIBUTES) el.removeAttribute(a);
  }
  for (const parent of touched) parent.normalize();
}

/**
 * Draws the marks on the surface: each marked stretch of a text node is
 * wrapped in a `mark`, a marked formula gets the classes and attributes
 * itself. Marks already drawn are taken off first.
 */
export function applyTextMarks(root: Element, marks: readonly TextMark[]): void {
  clearTextMarks(root);
  if (marks.length === 0) return;
  const list = pieces(root);
  const total = list.reduce((n, p) => n + p.text.length, 0);
  const segments = renderMarkedSegments(total, marks).filter((s) => s.kind !== null);
  let s = 0;
  for (const p of list) {
    const pEnd = p.start + p.text.length;
    while (s < segments.length && (segments[s] as MarkedSegment).end <= p.start) s++;
    if (s >= segments.length) break;
    if (isElement(p.node)) {
      const seg = segments[s] as MarkedSegment;
      if (seg.start < pEnd && seg.end > p.start && seg.kind) {
        p.node.classList.add(...markClasses(seg.kind));
        setMarkAttributes(p.node, seg);
      }
      continue;
    }
    // Wrap from the end of the node backwards so earlier offsets stay valid.
    const inside: MarkedSegment[] = [];
    for (let k = s; k < segments.length && (segments[k] as MarkedSegment).start < pEnd; k++) {
      inside.push(segments[k] as MarkedSegment);
    }
    const text = p.node as Text;
    for (const seg of inside.reverse()) {
      const a = Math.max(seg.start, p.start) - p.start;
      const b = Math.min(seg.end, pEnd) - p.start;
      if (a >= b || !seg.kind) continue;
      text.splitText(b);
      const middle = a > 0 ? text.splitText(a) : text;
      const mark = document.createElement("mark");
      mark.className = markClasses(seg.kind).join(" ");
      setMarkAttributes(mark, seg);
      middle.replaceWith(mark);
      mark.appendChild(middle);
      if (a === 0) break;
    }
  }
}

export interface SurfaceHeading {
  index: number;
  level: number;
  text: string;
  top: number;
  element: HTMLElement;
}

/** The rendered h1..h6 with their tops relative to the scrolling container. */
export function surfaceHeadings(root: Element, scroller: Element): SurfaceHeading[] {
  const base = scroller.getBoundingClientRect().top - scroller.scrollTop;
  return Array.from(root.querySelectorAll<HTMLElement>("h1, h2, h3, h4, h5, h6")).map(
    (h, index) => ({
      index,
      level: Number(h.localName.slice(1)),
      text: h.textContent?.trim() || "(untitled)",
      top: h.getBoundingClientRect().top - base,
      element: h,
    }),
  );
}

/** Each rendered h1..h6 in order with its surface text and the offset where it starts. */
export function headingTextOffsets(
  root: Element,
): { level: number; text: string; offset: number }[] {
  const headings = Array.from(root.querySelectorAll("h1, h2, h3, h4, h5, h6"));
  const found = new Map<Element, { offset: number; text: string }>();
  for (const p of pieces(root)) {
    const holder = isElement(p.node) ? p.node : p.node.parentElement;
    const h = holder?.closest("h1, h2, h3, h4, h5, h6");
    if (!h || !root.contains(h)) continue;
    const seen = found.get(h);
    if (seen) seen.text += p.text;
    else found.set(h, { offset: p.start, text: p.text });
  }
  return headings.map((h) => {
    const seen = found.get(h);
    const offset = seen?.offset ?? textOffsetAt(root, h, 0, false);
    return { level: Number(h.localName.slice(1)), text: seen?.text.trim() ?? "", offset };
  });
}

export const RANGE_START_MARKER = "QUORVALERANGESTARTQXJZK";
export const RANGE_END_MARKER = "QUORVALERANGEENDQXJZK";

/** Offsets of `norm` (CR LF read as LF) back in the text it came from. */
function crlfOffsetMap(source: string): { norm: string; back: number[] } {
  const back: number[] = [];
  let norm = "";
  for (let i = 0; i < source.length; i++) {
    if (source[i] === "\r" && source[i + 1] === "\n") continue;
    back.push(i);
    norm += source[i];
  }
  back.push(source.length);
  return { norm, back };
}

/**
 * Where a selection of the rendered surface lies in the Markdown it was
 * rendered from: the surface converted back to Markdown with markers at the
 * selection's ends, the converted text found in the source. Null when the
 * selection holds a marker text or the converted text is not found.
 */
export function sourceRangeOf(root: Element, range: TextRange, source: string): TextRange | null {
  if (surfaceText(root).slice(range.start, range.end).includes("QUORVALERANGE")) return null;
  const clone = root.cloneNode(true) as Element;
  const dom = textOffsetsToRange(clone, range);
  if (!dom) return null;
  const end = dom.cloneRange();
  end.collapse(false);
  end.insertNode(document.createTextNode(RANGE_END_MARKER));
  dom.collapse(true);
  dom.insertNode(document.createTextNode(RANGE_START_MARKER));
  const marked = htmlFragmentToMarkdown(clone.innerHTML);
  const s = marked.indexOf(RANGE_START_MARKER);
  const e = marked.indexOf(RANGE_END_MARKER);
  if (s < 0 || e < s) return null;
  const converted = marked.replace(RANGE_START_MARKER, "").replace(RANGE_END_MARKER, "");
  const selStart = s;
  const selEnd = e - RANGE_START_MARKER.length;
  let found: TextRange | null = null;
  const direct = source.indexOf(converted);
  if (direct >= 0) {
    found = { start: direct + selStart, end: direct + selEnd };
  } else {
    const trimmed = converted.trim();
    const lead = converted.length - converted.trimStart().length;
    const { norm, back } = crlfOffsetMap(source);
    const at = trimmed === "" ? -1 : norm.indexOf(trimmed);
    if (at < 0) return null;
    const clamp = (v: number) => Math.min(trimmed.length, Math.max(0, v));
    found = {
      start: back[at + clamp(selStart - lead)] as number,
      end: back[at + clamp(selEnd - lead)] as number,
    };
  }
  const trimmedRange = selectedTextAt(source, found).range;
  return trimmedRange.end > trimmedRange.start ? trimmedRange : null;
}
