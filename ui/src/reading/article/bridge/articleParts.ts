// A long article is shown in parts so that its first screen paints long
// before WebKit has parsed and laid out megabytes of text. The frame first
// gets the document with only the run of blocks where the reader will look
// (the saved place, the extract's mark, else the start); the bridge then
// puts the other blocks in, before and after, keeping what is on screen
// still. Until the last part is in, the bridge holds back everything that
// measures or saves the document.

/** On the element whose blocks come later: how many parts, and which set they belong to. */
export const PARTS_ATTRIBUTE = "data-bw-parts";
export const PARTS_KEY_ATTRIBUTE = "data-bw-parts-key";

/** Where the reader will look first; every field is optional. */
export interface FirstPaintTarget {
  /** An extract's mark (`data-eid`), else its parent's. */
  eid?: string;
  fallbackEid?: string;
  /** A cloze card's mark (`data-iid`). */
  iid?: string;
  anchor?: string;
  headingIndex?: number;
  /** The stored reading place as a fraction of the document. */
  frac?: number;
}

export interface ArticlePart {
  html: string;
  /** Goes before the blocks already shown (true) or after them. */
  atStart: boolean;
}

export interface SplitDocument {
  /** The document as the frame first shows it. */
  first: string;
  key: string;
  /** In the order the bridge puts them in. */
  parts: ArticlePart[];
}

export interface SplitSizes {
  /** Documents with less text are shown whole. */
  minText: number;
  /** Text of the first run of blocks. */
  firstText: number;
  /** Text of each later part. */
  partText: number;
}

export const SPLIT_SIZES: SplitSizes = { minText: 300_000, firstText: 30_000, partText: 250_000 };

/** Elements whose children may come in later without changing what they mean. */
const FLOW_TAGS = new Set(["body", "div", "article", "section", "main"]);

function textLength(node: Node): number {
  return node.textContent?.length ?? 0;
}

/**
 * The element whose children carry the text: from the body down, while a
 * single child holds nearly all of it (a page wrapped in one article or div).
 */
function flowContainer(body: HTMLElement): Element {
  let el: Element = body;
  for (;;) {
    const total = textLength(el);
    let biggest: Element | null = null;
    for (const child of Array.from(el.children)) {
      if (textLength(child) >= total * 0.9) biggest = child;
    }
    if (!biggest || !FLOW_TAGS.has(biggest.localName)) return el;
    el = biggest;
  }
}

const HEADINGS = "h1, h2, h3, h4, h5, h6";

/** The element the target names in this document, if any. */
function targetElement(doc: Document, target: FirstPaintTarget): Element | null {
  const byAttr = (selector: string, name: string, value: string | undefined) =>
    value
      ? (Array.from(doc.querySelectorAll(selector)).find((m) => m.getAttribute(name) === value) ??
        null)
      : null;
  return (
    byAttr("mark.bw-cloze", "data-iid", target.iid) ??
    byAttr("mark.bw-extract", "data-eid", target.eid) ??
    byAttr("mark.bw-extract", "data-eid", target.fallbackEid) ??
    (target.anchor ? doc.getElementById(target.anchor) : null) ??
    (target.headingIndex !== undefined
      ? (doc.querySelectorAll(HEADINGS)[target.headingIndex] ?? null)
      : null)
  );
}

/** The index of the child of `container` that holds `el`, or -1. */
function childIndexOf(container: Element, nodes: ChildNode[], el: Element | null): number {
  let at: Node | null = el;
  while (at && at.parentNode !== container) at = at.parentNode;
  return at ? nodes.indexOf(at as ChildNode) : -1;
}

const ESCAPES: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  "\u00a0": "&nbsp;",
};

function nodeHtml(node: ChildNode): string {
  if (node.nodeType === Node.ELEMENT_NODE) return (node as Element).outerHTML;
  if (node.nodeType === Node.TEXT_NODE) {
    return (node.nodeValue ?? "").replace(/[&<>\u00a0]/g, (c) => ESCAPES[c] ?? c);
  }
  if (node.nodeType === Node.COMMENT_NODE) return `<!--${node.nodeValue ?? ""}-->`;
  return "";
}

/** Runs of nodes of about `size` characters of text each, in order. */
function runs(nodes: ChildNode[], lengths: number[], from: number, to: number, size: number) {
  const out: [number, number][] = [];
  let start = from;
  let text = 0;
  for (let i = from; i < to; i++) {
    text += lengths[i] ?? 0;
    if (text >= size) {
      out.push([start, i + 1]);
      start = i + 1;
      text = 0;
    }
  }
  if (start < to) out.push([start, to]);
  return out.map(([a, b]) =>
    nodes
      .slice(a, b)
      .map((n) => nodeHtml(n))
      .join(""),
  );
}

/**
 * Splits a document that is ready to show (bridge included) into the first
 * document and the parts that follow it; null when it is short or has no
 * run of blocks to split, and then it is shown whole. `serialize` gives the
 * document's text; the document is left as it was.
 */
export function splitForFirstPaint(
  doc: Document,
  target: FirstPaintTarget,
  serialize: (doc: Document) => string,
  sizes: SplitSizes = SPLIT_SIZES,
): SplitDocument | null {
  const body = doc.body;
  if (!body || textLength(body) < sizes.minText) return null;
  const container = flowContainer(body);
  const bridge = doc.getElementById("__article_bridge__");
  const nodes = Array.from(container.childNodes).filter((n) => n !== bridge);
  if (nodes.length < 3) return null;
  const lengths = nodes.map(textLength);
  const total = lengths.reduce((a, b) => a + b, 0);

  // The first run starts at the block that holds the target.
  let start = childIndexOf(container, nodes, targetElement(doc, target));
  if (start < 0 && target.frac !== undefined && target.frac > 0) {
    const wanted = target.frac * total;
    let text = 0;
    start = nodes.length - 1;
    for (let i = 0; i < nodes.length; i++) {
      text += lengths[i] ?? 0;
      if (text > wanted) {
        start = i;
        break;
      }
    }
  }
  start = Math.max(0, start);
  // A place near the end still fills the screen: the run reaches back.
  let end = start;
  let text = 0;
  while (end < nodes.length && text < sizes.firstText) text += lengths[end++] ?? 0;
  while (start > 0 && text < sizes.firstText) text += lengths[--start] ?? 0;
  if (start === 0 && end === nodes.length) return null;

  const after = runs(nodes, lengths, end, nodes.length, sizes.partText);
  const before = runs(nodes, lengths, 0, start, sizes.partText).reverse();
  const parts: ArticlePart[] = [
    ...after.map((html) => ({ html, atStart: false })),
    ...before.map((html) => ({ html, atStart: true })),
  ];
  const key = Math.random().toString(36).slice(2, 10);

  // The first document: the other blocks taken out for as long as it is written.
  const outside = [...nodes.slice(0, start), ...nodes.slice(end)];
  const places = outside.map((n) => [n, n.nextSibling] as const);
  for (const n of outside) n.remove();
  container.setAttribute(PARTS_ATTRIBUTE, String(parts.length));
  container.setAttribute(PARTS_KEY_ATTRIBUTE, key);
  let first: string;
  try {
    first = serialize(doc);
  } finally {
    container.removeAttribute(PARTS_ATTRIBUTE);
    container.removeAttribute(PARTS_KEY_ATTRIBUTE);
    // Put back last to first, so that each node's old next sibling is in place.
    for (let i = places.length - 1; i >= 0; i--) {
      const [n, next] = places[i] as (typeof places)[number];
      container.insertBefore(n, next && next.parentNode === container ? next : null);
    }
  }
  return { first, key, parts };
}
