// Where the PDF reader's floating extract editor sits: the stored layout
// (fractions of the reader's box, kept on this device), its place in pixels
// for a box, and a moved or resized place turned back into fractions.

export interface EditorLayout {
  pinned: boolean;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface EditorPlace {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface BoxSize {
  width: number;
  height: number;
}

export const DEFAULT_EDITOR_LAYOUT: Readonly<EditorLayout> = Object.freeze({
  pinned: true,
  x: 0.62,
  y: 0.07,
  w: 0.34,
  h: 0.42,
});

export const EDITOR_MIN_WIDTH = 380;
export const EDITOR_MIN_HEIGHT = 260;
const EDGE = 8;

const hold = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The stored layout, each part held to its range; anything unreadable takes the default. */
export function readEditorLayout(text: string | null | undefined): EditorLayout {
  let parsed: unknown = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = null;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) {
    return { ...DEFAULT_EDITOR_LAYOUT };
  }
  const o = parsed as Record<string, unknown>;
  const d = DEFAULT_EDITOR_LAYOUT;
  return {
    pinned: typeof o.pinned === "boolean" ? o.pinned : d.pinned,
    x: finite(o.x) ? hold(o.x, 0, 0.95) : d.x,
    y: finite(o.y) ? hold(o.y, 0, 0.95) : d.y,
    w: finite(o.w) ? hold(o.w, 0.18, 0.9) : d.w,
    h: finite(o.h) ? hold(o.h, 0.18, 0.9) : d.h,
  };
}

export function writeEditorLayout(layout: EditorLayout): string {
  const { pinned, x, y, w, h } = readEditorLayout(JSON.stringify(layout));
  return JSON.stringify({ pinned, x, y, w, h });
}

/** A side held to its least size and to the box less the margin; in a smaller box the box wins. */
function side(value: number, least: number, room: number): number {
  return Math.max(Math.min(value, room), Math.min(least, room));
}

/** Kept `EDGE` px inside the box (from the start edge when it cannot fit). */
function keepInside(place: EditorPlace, box: BoxSize): EditorPlace {
  const left = Math.max(EDGE, Math.min(place.left, box.width - place.width - EDGE));
  const top = Math.max(EDGE, Math.min(place.top, box.height - place.height - EDGE));
  return { ...place, left, top };
}

/** The editor's place in a box of the reader: the stored one when pinned, else the default place. */
export function editorPlace(layout: EditorLayout, box: BoxSize): EditorPlace {
  if (!layout.pinned) {
    const width = Math.min(560, Math.max(EDITOR_MIN_WIDTH, box.width - 24));
    const height = Math.min(380, Math.max(EDITOR_MIN_HEIGHT, box.height - 72));
    return { left: box.width - 16 - width, top: 48, width, height };
  }
  return fitPlace(
    {
      left: layout.x * box.width,
      top: layout.y * box.height,
      width: layout.w * box.width,
      height: layout.h * box.height,
    },
    box,
  );
}

/** A place the learner dragged to, held to the least size and inside the box. */
export function fitPlace(place: EditorPlace, box: BoxSize): EditorPlace {
  const width = side(place.width, EDITOR_MIN_WIDTH, box.width - 2 * EDGE);
  const height = side(place.height, EDITOR_MIN_HEIGHT, box.height - 2 * EDGE);
  return keepInside({ left: place.left, top: place.top, width, height }, box);
}

/** A place as the fractions stored for the box (held to the stored ranges). */
export function layoutOfPlace(place: EditorPlace, box: BoxSize, pinned: boolean): EditorLayout {
  const frac = (v: number, of: number) => (of > 0 ? v / of : 0);
  return readEditorLayout(
    JSON.stringify({
      pinned,
      x: frac(place.left, box.width),
      y: frac(place.top, box.height),
      w: frac(place.width, box.width),
      h: frac(place.height, box.height),
    }),
  );
}

/** The place after a drag of the header (`move`) or of the corner (`resize`) by dx, dy. */
export function draggedPlace(
  start: EditorPlace,
  mode: "move" | "resize",
  dx: number,
  dy: number,
  box: BoxSize,
): EditorPlace {
  if (mode === "move") {
    return keepInside({ ...start, left: start.left + dx, top: start.top + dy }, box);
  }
  // The corner stops at the box's edge, but never makes the editor smaller than its least size.
  const width = Math.max(
    EDITOR_MIN_WIDTH,
    Math.min(start.width + dx, box.width - start.left - EDGE),
  );
  const height = Math.max(
    EDITOR_MIN_HEIGHT,
    Math.min(start.height + dy, box.height - start.top - EDGE),
  );
  return fitPlace({ ...start, width, height }, box);
}
