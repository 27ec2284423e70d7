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

const PENDING = ".bw-math-pending";
const GROWN = "data-quor-grown";

/** How far beyond the view, above and below, formulas are drawn ahead, in view heights. */
const AHEAD = 1.5;

/** At most this many formulas are drawn in one frame; the rest follow in the next ones. */
const FORMULAS_PER_FRAME = 120;

/** The nearest ancestor that scrolls the text, or null for the page itself. */
function scrollingAncestor(el: Element): HTMLElement | null {
  for (let n = el.parentElement; n; n = n.parentElement) {
    const overflow = getComputedStyle(n).overflowY;
    if (overflow === "auto" || overflow === "scroll") return n;
  }
  return null;
}

/** The child of `root` that holds `el`. */
function blockOf(root: Element, el: Element): Element {
  let n = el;
  while (n.parentElement && n.parentElement !== root) n = n.parentElement;
  return n;
}

/** Distance in pixels from a box to the view; 0 when it is in view. */
function distance(box: DOMRect, top: number, bottom: number): number {
  if (box.bottom < top) return top - box.bottom;
  if (box.top > bottom) return box.top - bottom;
  return 0;
}

/**
 * Draws the deferred formulas of `root` with `typeset` as their blocks come
 * near the view, nearest first, and calls `onDrawn` after each frame that
 * drew any (heading positions and the like have moved). Answers a stop
 * function; a text without deferred formulas costs nothing.
 *
 * The blocks still to draw are kept in document order, which is their order
 * down the page, so each frame finds those near the view by a binary search:
 * the cost of a frame does not grow with the length of the text.
 */
export function typesetNearView(
  root: HTMLElement,
  typeset: (el: Element) => void,
  onDrawn: () => void,
): () => void {
  const pending = root.querySelectorAll(PENDING);
  if (pending.length === 0 || typeof requestAnimationFrame === "undefined") {
    // Without frames to wait for, everything is drawn at once.
    for (const el of Array.from(pending)) typeset(el);
    return () => undefined;
  }
  let blocks: Element[] = [];
  for (const el of Array.from(pending)) {
    const block = blockOf(root, el);
    if (blocks[blocks.length - 1] !== block) blocks.push(block);
  }
  const scroller = scrollingAncestor(root);
  let frame: number | null = null;
  let stopped = false;

  const schedule = () => {
    if (frame === null && !stopped && blocks.length > 0) frame = requestAnimationFrame(draw);
  };

  const draw = () => {
    frame = null;
    if (stopped || blocks.length === 0) return;
    const view = scroller
      ? scroller.getBoundingClientRect()
      : new DOMRect(0, 0, window.innerWidth, window.innerHeight);
    const top = view.top - AHEAD * view.height;
    const bottom = view.bottom + AHEAD * view.height;
    // Read every box first, then write, then read again: one layout each way.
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
    if (near.length === 0) return;
    near.sort(
      (a, b) => distance(a.box, view.top, view.bottom) - distance(b.box, view.top, view.bottom),
    );
    const drawn: typeof near = [];
    let count = 0;
    for (const m of near) {
      if (count >= FORMULAS_PER_FRAME) break;
      const formulas = m.block.querySelectorAll(PENDING);
      for (const el of Array.from(formulas)) typeset(el);
      count += formulas.length;
      drawn.push(m);
    }
    const done = new Set(drawn.map((m) => m.block));
    blocks = blocks.filter((b) => !done.has(b));
    let shift = 0;
    for (const m of drawn) {
      const grown = m.block.getBoundingClientRect().height - m.box.height;
      const before = Number(m.block.getAttribute(GROWN) ?? 0);
      if (grown !== 0) m.block.setAttribute(GROWN, String(before + grown));
      if (m.box.bottom <= view.top) shift += grown;
    }
    if (shift !== 0) {
      if (scroller) scroller.scrollTop += shift;
      else window.scrollBy(0, shift);
    }
    if (near.length > drawn.length) schedule();
    onDrawn();
  };

  const target: HTMLElement | Window = scroller ?? window;
  target.addEventListener("scroll", schedule, { passive: true });
  window.addEventListener("resize", schedule);
  schedule();
  return () => {
    stopped = true;
    target.removeEventListener("scroll", schedule);
    window.removeEventListener("resize", schedule);
    if (frame !== null) cancelAnimationFrame(frame);
  };
}

/** A block that grew when its formulas were drawn: its bottom in the scroller and its growth. */
interface Grown {
  bottom: number;
  grown: number;
}

function grownBlocks(root: Element, scroller: Element): Grown[] {
  const base = scroller.getBoundingClientRect().top - scroller.scrollTop;
  return Array.from(root.querySelectorAll(`:scope > [${GROWN}]`), (el) => ({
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
