// Deferred formulas of a long rendered text, drawn as they come near the
// view. Laying out KaTeX's markup (well over a hundred elements a formula)
// is what makes a long math text slow to open and to mark; drawn a few
// screens at a time, the first screen shows at once.
//
// A drawn formula is rarely the size of its source text, so drawing blocks
// above the view would move what the reader is looking at: the scroll
// position is corrected by the change in height of every block drawn above
// the view, which keeps the text on screen still (the text's stylesheet
// turns the browser's own scroll anchoring off, so it does not correct twice).
// Each drawn block records how much it grew, so that a reading position can
// be stored as it lies in the text before any formula is drawn, which is how
// the text is laid out when it is opened again.

import { BLOCK_GROUP_CLASS } from "./insertInParts";

const PENDING = ".bw-math-pending";
const GROWN = "data-quor-grown";

/** How far beyond the view, above and below, formulas are drawn ahead, in view heights. */
const AHEAD = 1.5;

/**
 * Paragraphs whose formulas lie further than this from the view, in view
 * heights, show their sources again: KaTeX places the parts of a formula
 * relative to each other, and every such part is a layer the web view keeps
 * up to date on each scroll and layout, so drawn formulas piling up behind
 * the reader would slow every later frame.
 */
const KEEP = 3;

/**
 * Once the text has not scrolled for a moment, formulas this far beyond the
 * view, in view heights, are drawn ahead, a frame's budget at a time, so that
 * the next scroll meets drawn ones. Less than `KEEP`.
 */
const IDLE_AHEAD = 2.5;
const IDLE_AFTER_MS = 150;

/**
 * A frame stops drawing once it has spent this long; the rest follow in the
 * next frames, nearest first. At least one block is drawn each frame.
 */
const FRAME_BUDGET_MS = 8;

/** Marks a paragraph that shows its sources again at the height it had drawn. */
const HELD = "data-quor-held";

export interface MathDrawing {
  /** Draws a formula waiting to be drawn; does nothing to one drawn. */
  typeset: (el: Element) => void;
  /** Puts a drawn formula back to its source text. */
  untypeset: (el: Element) => void;
}
/** The nearest ancestor that scrolls the text, or null for the page itself. */
function scrollingAncestor(el: Element): HTMLElement | null {
  for (let n = el.parentElement; n; n = n.parentElement) {
    const overflow = getComputedStyle(n).overflowY;
    if (overflow === "auto" || overflow === "scroll") return n;
  }
  return null;
}

/** Whether `el` is `root` or one of the groups its top-level blocks are put in. */
const isBlockParent = (root: Element, el: Element): boolean =>
  el === root || (el.parentElement === root && el.classList.contains(BLOCK_GROUP_CLASS));

/** The top-level block of `root` that holds `el`. */
function blockOf(root: Element, el: Element): Element {
  let n = el;
  while (n.parentElement && !isBlockParent(root, n.parentElement)) n = n.parentElement;
  return n;
}

/** Distance in pixels from a box to the view; 0 when it is in view. */
function distance(box: DOMRect, top: number, bottom: number): number {
  if (box.bottom < top) return top - box.bottom;
  if (box.top > bottom) return box.top - bottom;
  return 0;
}

/** Inserts `el` into `list`, which is in document order, at its place. */
function insertInOrder(list: Element[], el: Element): void {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((list[mid] as Element).compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING) {
      lo = mid + 1;
    } else hi = mid;
  }
  list.splice(lo, 0, el);
}

/**
 * Whether a drawn block can show its sources again at a held height: a
 * paragraph without a style of its own, whose height fixes nothing else
 * (a list or quote would stop its children's margins meeting its own).
 */
const canHold = (block: Element): block is HTMLElement =>
  block.localName === "p" && (!block.hasAttribute("style") || block.hasAttribute(HELD));

/** Keeps a drawn paragraph at its height while its formulas show their sources. */
function hold(block: HTMLElement, height: number, untypeset: (el: Element) => void): void {
  block.setAttribute(HELD, "");
  block.style.boxSizing = "border-box";
  block.style.height = `${height}px`;
  for (const el of Array.from(block.querySelectorAll("[data-quor-math]"))) untypeset(el);
}

function release(block: Element): void {
  if (!block.hasAttribute(HELD)) return;
  block.removeAttribute(HELD);
  block.removeAttribute("style");
}

/**
 * Draws the deferred formulas of `root` as their blocks come near the view,
 * nearest first, and calls `onDrawn` after each frame that drew any (heading
 * positions and the like have moved). Paragraphs that have moved far out of
 * view show their sources again, at the height they had drawn, so that the
 * text keeps its layout. Answers a stop function; a text without deferred
 * formulas costs nothing.
 *
 * The blocks still to draw are kept in document order, which is their order
 * down the page, so each frame finds those near the view by a binary search:
 * the cost of a frame does not grow with the length of the text. A frame
 * reads every box it needs, then writes, then reads the drawn blocks' new
 * heights: the web view lays the text out once for the writes, not once per
 * formula.
 */
export function typesetNearView(
  root: HTMLElement,
  drawing: MathDrawing,
  onDrawn: () => void,
): () => void {
  const pending = root.querySelectorAll(PENDING);
  if (pending.length === 0 || typeof requestAnimationFrame === "undefined") {
    // Without frames to wait for, everything is drawn at once.
    for (const el of Array.from(pending)) drawing.typeset(el);
    return () => undefined;
  }
  let blocks: Element[] = [];
  for (const el of Array.from(pending)) {
    const block = blockOf(root, el);
    if (blocks[blocks.length - 1] !== block) blocks.push(block);
  }
  /** Drawn paragraphs that may show their sources again once far from the view. */
  const drawnParagraphs = new Set<HTMLElement>();
  const scroller = scrollingAncestor(root);
  let frame: number | null = null;
  let idle: ReturnType<typeof setTimeout> | null = null;
  let lastScroll = 0;
  let stopped = false;

  const schedule = () => {
    if (frame === null && !stopped) frame = requestAnimationFrame(() => draw(AHEAD));
  };
  const onScroll = () => {
    lastScroll = performance.now();
    schedule();
  };
  /** Draws ahead once the text has been still for a moment. */
  const scheduleIdle = (wait: number) => {
    if (idle !== null || stopped) return;
    idle = setTimeout(() => {
      idle = null;
      const still = performance.now() - lastScroll;
      if (still < IDLE_AFTER_MS) scheduleIdle(IDLE_AFTER_MS - still);
      else if (frame === null && !stopped) frame = requestAnimationFrame(() => draw(IDLE_AHEAD));
    }, wait);
  };

  const draw = (ahead: number) => {
    frame = null;
    if (stopped) return;
    const view = scroller
      ? scroller.getBoundingClientRect()
      : new DOMRect(0, 0, window.innerWidth, window.innerHeight);
    const top = view.top - ahead * view.height;
    const bottom = view.bottom + ahead * view.height;

    // Reads.
    let lo = 0;
    let hi = blocks.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if ((blocks[mid] as Element).getBoundingClientRect().bottom < top) lo = mid + 1;
      else hi = mid;
    }
    const near: { block: Element; box: DOMRect }[] = [];
    for (let i = lo; i < blocks.length; i++) {
      const block = blocks[i] as Element;
      const box = block.getBoundingClientRect();
      if (box.top > bottom) break;
      near.push({ block, box });
    }
    const far: { block: HTMLElement; height: number }[] = [];
    for (const block of drawnParagraphs) {
      const box = block.getBoundingClientRect();
      const off = KEEP * view.height;
      if (box.bottom < view.top - off || box.top > view.bottom + off) {
        far.push({ block, height: box.height });
      }
    }
    if (near.length === 0 && far.length === 0) {
      if (ahead < IDLE_AHEAD) scheduleIdle(IDLE_AFTER_MS);
      return;
    }

    // Writes: the nearest blocks first, for as long as the frame allows.
    near.sort(
      (a, b) => distance(a.box, view.top, view.bottom) - distance(b.box, view.top, view.bottom),
    );
    const started = performance.now();
    const drawn: typeof near = [];
    for (const m of near) {
      if (drawn.length > 0 && performance.now() - started >= FRAME_BUDGET_MS) break;
      release(m.block);
      for (const el of Array.from(m.block.querySelectorAll(PENDING))) drawing.typeset(el);
      drawn.push(m);
    }
    const done = new Set(drawn.map((m) => m.block));
    if (done.size > 0) blocks = blocks.filter((b) => !done.has(b));
    for (const { block, height } of far) {
      hold(block, height, drawing.untypeset);
      drawnParagraphs.delete(block);
      insertInOrder(blocks, block);
    }

    // One read of the new heights; blocks drawn above the view move the
    // scroll position by as much as they grew, so the view stays still.
    let shift = 0;
    for (const m of drawn) {
      const grown = m.block.getBoundingClientRect().height - m.box.height;
      const before = Number(m.block.getAttribute(GROWN) ?? 0);
      if (grown !== 0) m.block.setAttribute(GROWN, String(before + grown));
      if (m.box.bottom <= view.top) shift += grown;
      if (canHold(m.block)) drawnParagraphs.add(m.block);
    }
    if (shift !== 0) {
      if (scroller) scroller.scrollTop += shift;
      else window.scrollBy(0, shift);
    }
    if (near.length > drawn.length) {
      if (ahead < IDLE_AHEAD) schedule();
      else scheduleIdle(0);
    } else if (ahead < IDLE_AHEAD) scheduleIdle(IDLE_AFTER_MS);
    if (drawn.length > 0) onDrawn();
  };

  const target: HTMLElement | Window = scroller ?? window;
  target.addEventListener("scroll", onScroll, { passive: true });
  window.addEventListener("resize", schedule);
  schedule();
  return () => {
    stopped = true;
    target.removeEventListener("scroll", onScroll);
    window.removeEventListener("resize", schedule);
    if (frame !== null) cancelAnimationFrame(frame);
    if (idle !== null) clearTimeout(idle);
  };
}

/** A block that grew when its formulas were drawn: its bottom in the scroller and its growth. */
interface Grown {
  bottom: number;
  grown: number;
}

function grownBlocks(root: Element, scroller: Element): Grown[] {
  const base = scroller.getBoundingClientRect().top - scroller.scrollTop;
  const selector = `:scope > [${GROWN}], :scope > .${BLOCK_GROUP_CLASS} > [${GROWN}]`;
  return Array.from(root.querySelectorAll(selector), (el) => ({
    bottom: el.getBoundingClientRect().bottom - base,
    grown: Number(el.getAttribute(GROWN)) || 0,
  }));
}

/**
 * Places in a text whose formulas are drawn as they come into view, between
 * the layout on screen and the layout before any formula was drawn (the one
 * a reopened text starts from): `toUndrawn` for a scroll position to store,
 * `fromUndrawn` for a stored one to scroll to, `undrawnHeight` for the
 * scroll height to store fractions against.
 */
export function undrawnLayout(root: Element, scroller: Element) {
  const blocks = grownBlocks(root, scroller);
  const total = blocks.reduce((n, b) => n + b.grown, 0);
  return {
    toUndrawn(top: number): number {
      let above = 0;
      for (const b of blocks) if (b.bottom <= top) above += b.grown;
      return top - above;
    },
    fromUndrawn(top: number): number {
      let above = 0;
      for (const b of blocks) {
        if (b.bottom - above - b.grown > top) break;
        above += b.grown;
      }
      return top + above;
    },
    undrawnHeight: scroller.scrollHeight - total,
  };
}
