// A long rendered text is put on screen in parts: the first screens at once,
// the rest a part each frame after the first one is painted. Laying out the
// whole of a long math text before anything shows takes seconds; each part
// appended below the ones already shown is laid out on its own, and what is
// already on screen does not move. The markup is parsed once, in a detached
// element, exactly as it would be inside the view, and its top-level nodes
// are moved over in order, so the finished view holds the same nodes.

/** About this many characters of text are shown at once: a few screens. */
const FIRST_PART_CHARS = 8000;

/**
 * About this many characters follow in the next frame, twice as many in each
 * frame after that: every frame lays out again the positions of all the
 * blocks shown, so a long text comes in a few large parts rather than many
 * small ones.
 */
const SECOND_PART_CHARS = 16000;

/** Moves top-level nodes from `from` to the end of `to` until about `chars` characters moved. */
function moveNodes(from: Element, to: Element, chars: number): void {
  let moved = 0;
  const part = document.createDocumentFragment();
  while (from.firstChild && moved < chars) {
    moved += from.firstChild.textContent?.length ?? 0;
    part.appendChild(from.firstChild);
  }
  to.appendChild(part);
}

/**
 * Replaces the content of `root` with `html`: its first part at once, the
 * rest over the frames to come. `onDone` is called once every part is in
 * (at once when the text is short). Answers a stop function, which leaves
 * the parts not yet shown out.
 */
export function insertInParts(root: Element, html: string, onDone: () => void): () => void {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  root.replaceChildren();
  moveNodes(holder, root, FIRST_PART_CHARS);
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
