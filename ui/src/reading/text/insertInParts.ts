// A long rendered text is put on screen in parts: the first screens at once,
// the rest a part each frame after the first one is painted. Laying out the
// whole of a long math text before anything shows takes seconds; each part
// appended below the ones already shown is laid out on its own, and what is
// already on screen does not move. The markup is parsed once, in a detached
// element, exactly as it would be inside the view, and its top-level nodes
// are moved over in order, so the finished view holds the same nodes.
//
// The top-level nodes go into plain groups of a few dozen each. A block
// whose height changes (a formula drawn in it) makes the web view place
// again every block after it in the same parent: thousands of them in one
// parent cost tens of milliseconds a frame, a few dozen in each of a few
// hundred groups almost nothing. A group has no box of its own (no margin,
// padding or border, so its blocks' margins meet as before) and no text, so
// the layout, the text offsets and the Markdown a selection converts to are
// the same as without it.

/** The class of a group of top-level blocks. */
export const BLOCK_GROUP_CLASS = "markdown-block-group";

/** Top-level nodes in each group. */
const GROUP_NODES = 48;

/** About this many characters of text are shown at once: a few screens. */
const FIRST_PART_CHARS = 8000;

/**
 * About this many characters follow in the next frame, twice as many in each
 * frame after that: every frame lays out again the positions of all the
 * blocks shown, so a long text comes in a few large parts rather than many
 * small ones.
 */
const SECOND_PART_CHARS = 16000;

/** The group the next top-level node goes into: the last one of `to` while it has room. */
function openGroup(to: Element): Element {
  const last = to.lastElementChild;
  if (last?.classList.contains(BLOCK_GROUP_CLASS) && last.childNodes.length < GROUP_NODES) {
    return last;
  }
  const group = document.createElement("div");
  group.className = BLOCK_GROUP_CLASS;
  to.appendChild(group);
  return group;
}

/** Moves top-level nodes from `from` into groups at the end of `to` until about `chars` characters moved. */
function moveNodes(from: Element, to: Element, chars: number): void {
  let moved = 0;
  let group = openGroup(to);
  while (from.firstChild && moved < chars) {
    if (group.childNodes.length >= GROUP_NODES) group = openGroup(to);
    moved += from.firstChild.textContent?.length ?? 0;
    group.appendChild(from.firstChild);
  }
}

/**
 * Replaces the content of `root` with `html`: its first part at once, the
 * rest over the frames to come, or all of it at once with `atOnce` (a text
 * that opens further down, where the text above has to be laid out first
 * anyway). `onDone` is called once every part is in (at once when the text
 * is short). Answers a stop function, which leaves the parts not yet shown
 * out.
 */
export function insertInParts(
  root: Element,
  html: string,
  onDone: () => void,
  atOnce = false,
): () => void {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  root.replaceChildren();
  moveNodes(holder, root, atOnce ? Number.POSITIVE_INFINITY : FIRST_PART_CHARS);
  if (!holder.firstChild || typeof requestAnimationFrame === "undefined") {
    moveNodes(holder, root, Number.POSITIVE_INFINITY);
    onDone();
    return () => undefined;
  }
  let frame: number | null = null;
  let part = SECOND_PART_CHARS;
  const next = () => {
    frame = null;
    moveNodes(holder, root, part);
    part *= 2;
    if (holder.firstChild) frame = requestAnimationFrame(next);
    else onDone();
  };
  frame = requestAnimationFrame(next);
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
  };
}
