// Selection geometry of the PDF reader, on the text boxes of the rendered
// page (pixels of the page as drawn): which box a pointer picks, the text of
// a drag across boxes, the line rectangles that highlight it, and the text
// and bounds of a rectangle drawn over the page. No DOM: the reader feeds
// pointer positions in and draws what comes out.

export interface TextBox {
  left: number;
  top: number;
  w: number;
  h: number;
  str: string;
  hasEOL: boolean;
}

export interface PxRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** One pdf.js text item, as far as the boxes need it. */
export interface TextItemLike {
  str?: string;
  transform?: number[];
  width?: number;
  height?: number;
  hasEOL?: boolean;
}

type Matrix = readonly [number, number, number, number, number, number];

function asMatrix(m: readonly number[] | undefined): Matrix | null {
  if (!m || m.length < 6) return null;
  const [a = 0, b = 0, c = 0, d = 0, e = 0, f = 0] = m;
  return [a, b, c, d, e, f];
}

function multiply(m1: Matrix, m2: Matrix): Matrix {
  return [
    m1[0] * m2[0] + m1[2] * m2[1],
    m1[1] * m2[0] + m1[3] * m2[1],
    m1[0] * m2[2] + m1[2] * m2[3],
    m1[1] * m2[2] + m1[3] * m2[3],
    m1[0] * m2[4] + m1[2] * m2[5] + m1[4],
    m1[1] * m2[4] + m1[3] * m2[5] + m1[5],
  ];
}

/**
 * Boxes of the items that carry text. The height is the item's height at the
 * viewport's scale (from the transformed matrix when the item has none); the
 * top is the transformed baseline minus that height.
 */
export function textBoxesFromItems(
  items: readonly TextItemLike[],
  viewport: { scale: number; transform: readonly number[] },
): TextBox[] {
  const boxes: TextBox[] = [];
  const view = asMatrix(viewport.transform);
  if (!view) return boxes;
  for (const item of items) {
    const own = asMatrix(item.transform);
    if (typeof item.str !== "string" || item.str === "" || !own) continue;
    const tx = multiply(view, own);
    const fromItem = (item.height ?? 0) * viewport.scale;
    const h = fromItem > 0 ? fromItem : Math.hypot(tx[2], tx[3]);
    const w = (item.width ?? 0) * viewport.scale;
    if (![tx[4], tx[5], h, w].every(Number.isFinite)) continue;
    boxes.push({ left: tx[4], top: tx[5] - h, w, h, str: item.str, hasEOL: !!item.hasEOL });
  }
  return boxes;
}

function axisDistance(p: number, start: number, size: number): number {
  if (p < start) return start - p;
  if (p > start + size) return p - start - size;
  return 0;
}

export interface BoxHit {
  index: number;
  dy: number;
  score: number;
}

/** The box nearest to a point: vertical distance × 1000 + horizontal distance. */
export function nearestBox(boxes: readonly TextBox[], x: number, y: number): BoxHit | null {
  let best: BoxHit | null = null;
  for (const [index, b] of boxes.entries()) {
    const dy = axisDistance(y, b.top, b.h);
    const score = dy * 1000 + axisDistance(x, b.left, b.w);
    if (!best || score < best.score) best = { index, dy, score };
  }
  return best;
}

/** A press starts a text selection only this close (vertically) to its box. */
export function pressBox(boxes: readonly TextBox[], x: number, y: number): number | null {
  const hit = nearestBox(boxes, x, y);
  const box = hit ? boxes[hit.index] : undefined;
  if (!hit || !box) return null;
  return hit.dy <= 1.5 * box.h ? hit.index : null;
}

export function caretOffset(box: TextBox, x: number): number {
  const t = box.w > 0 ? (x - box.left) / box.w : 0;
  return Math.round(Math.min(1, Math.max(0, t)) * box.str.length);
}

export interface TextEnd {
  index: number;
  offset: number;
}

/** A point of the page as a place in the text (no distance limit). */
export function textEndAt(boxes: readonly TextBox[], x: number, y: number): TextEnd | null {
  const hit = nearestBox(boxes, x, y);
  const box = hit ? boxes[hit.index] : undefined;
  return hit && box ? { index: hit.index, offset: caretOffset(box, x) } : null;
}

export function caretX(box: TextBox, offset: number): number {
  return box.str.length > 0 ? box.left + (box.w * offset) / box.str.length : box.left;
}

/** Two boxes sit on one line: enough vertical overlap, or close centres. */
export function sameLine(a: TextBox, b: TextBox): boolean {
  const smaller = Math.min(a.h, b.h);
  const overlap = Math.min(a.top + a.h, b.top + b.h) - Math.max(a.top, b.top);
  if (overlap > 0.35 * smaller) return true;
  return Math.abs(a.top + a.h / 2 - (b.top + b.h / 2)) < 0.8 * smaller;
}

export interface TextPiece {
  text: string;
  rect: PxRect;
}

/** The part of a box between two character positions, with its own rectangle. */
function pieceOf(box: TextBox, from: number, to: number): TextPiece {
  const len = box.str.length || 1;
  const x0 = box.left + (box.w * from) / len;
  const x1 = box.left + (box.w * to) / len;
  return { text: box.str.slice(from, to), rect: { x: x0, y: box.top, w: x1 - x0, h: box.h } };
}

function bandPieces(boxes: readonly TextBox[], a: number, b: number, left: number, right: number) {
  const taken = new Set([a, b]);
  const overlapsBand = (box: TextBox) => box.left < right && box.left + box.w > left;
  let grew = true;
  while (grew) {
    grew = false;
    for (const [i, box] of boxes.entries()) {
      if (taken.has(i) || !box.str.trim() || !overlapsBand(box)) continue;
      for (const j of taken) {
        const other = boxes[j];
        if (other && sameLine(box, other)) {
          taken.add(i);
          grew = true;
          break;
        }
      }
    }
  }
  const pieces: TextPiece[] = [];
  for (const i of taken) {
    const box = boxes[i];
    if (!box) continue;
    const from = caretOffset(box, left);
    const to = caretOffset(box, right);
    if (to > from) pieces.push(pieceOf(box, from, to));
  }
  return pieces.sort((p, q) => p.rect.x - q.rect.x);
}

export interface TextSelectionResult {
  text: string;
  pieces: TextPiece[];
  lines: PxRect[];
  bounds: PxRect;
}

/** The text between two places, with its line rectangles; null when nothing is selected. */
export function selectTextRange(
  boxes: readonly TextBox[],
  startEnd: TextEnd,
  endEnd: TextEnd,
): TextSelectionResult | null {
  const sBox = boxes[startEnd.index];
  const eBox = boxes[endEnd.index];
  if (!sBox || !eBox) return null;
  let pieces: TextPiece[];
  let text: string;
  const xs = caretX(sBox, startEnd.offset);
  const xe = caretX(eBox, endEnd.offset);
  if (sameLine(sBox, eBox) && Math.abs(xs - xe) >= 0.5) {
    pieces = bandPieces(boxes, startEnd.index, endEnd.index, Math.min(xs, xe), Math.max(xs, xe));
    text = collapseBlanks(
      pieces
        .map((p) => p.text.trim())
        .filter(Boolean)
        .join(" "),
    );
  } else {
    let [from, to] = [startEnd, endEnd];
    if (from.index > to.index || (from.index === to.index && from.offset > to.offset)) {
      [from, to] = [to, from];
    }
    if (from.index === to.index && from.offset === to.offset) return null;
    pieces = [];
    for (let i = from.index; i <= to.index; i++) {
      const box = boxes[i];
      if (!box) continue;
      const a = i === from.index ? from.offset : 0;
      const b = i === to.index ? to.offset : box.str.length;
      if (b > a) pieces.push(pieceOf(box, a, b));
    }
    text = assembleText(pieces);
  }
  if (!text) return null;
  const kept = pieces.filter((p) => p.text.trim() !== "");
  const lines = mergeLines(kept.map((p) => p.rect));
  return { text, pieces: kept, lines, bounds: unionRect(lines) };
}

function collapseBlanks(text: string): string {
  return text
    .replace(/[ \t\u00a0]+/g, " ")
    .replace(/ +\n/g, "\n")
    .trim();
}

/** Pieces in reading order as text: a new line where the top moves by more than half a height. */
export function assembleText(pieces: readonly TextPiece[]): string {
  let out = "";
  let prevTop: number | null = null;
  for (const piece of pieces) {
    const t = piece.text.trim();
    if (!t) continue;
    if (prevTop === null) out = t;
    else out += (Math.abs(piece.rect.y - prevTop) > piece.rect.h / 2 ? "\n" : " ") + t;
    prevTop = piece.rect.y;
  }
  return collapseBlanks(out);
}

export function unionRect(rects: readonly PxRect[]): PxRect {
  if (rects.length === 0) return { x: 0, y: 0, w: 0, h: 0 };
  let x0 = Number.POSITIVE_INFINITY;
  let y0 = Number.POSITIVE_INFINITY;
  let x1 = Number.NEGATIVE_INFINITY;
  let y1 = Number.NEGATIVE_INFINITY;
  for (const r of rects) {
    x0 = Math.min(x0, r.x);
    y0 = Math.min(y0, r.y);
    x1 = Math.max(x1, r.x + r.w);
    y1 = Math.max(y1, r.y + r.h);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** Rectangles sorted by top then left, merged into one union rectangle per line. */
export function mergeLines(rects: readonly PxRect[]): PxRect[] {
  const sorted = [...rects].sort((a, b) => a.y - b.y || a.x - b.x);
  const lines: { first: PxRect; rects: PxRect[] }[] = [];
  for (const r of sorted) {
    const line = lines[lines.length - 1];
    if (line && Math.abs(r.y - line.first.y) <= 0.6 * line.first.h) line.rects.push(r);
    else lines.push({ first: r, rects: [r] });
  }
  return lines.map((l) => unionRect(l.rects));
}

/** The drag rectangle held to the page; null when under 5 px either way. */
export function dragRect(
  a: { x: number; y: number },
  b: { x: number; y: number },
  pageW: number,
  pageH: number,
): PxRect | null {
  const clampX = (v: number) => Math.min(pageW, Math.max(0, v));
  const clampY = (v: number) => Math.min(pageH, Math.max(0, v));
  const x0 = clampX(Math.min(a.x, b.x));
  const x1 = clampX(Math.max(a.x, b.x));
  const y0 = clampY(Math.min(a.y, b.y));
  const y1 = clampY(Math.max(a.y, b.y));
  if (x1 - x0 < 5 || y1 - y0 < 5) return null;
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

function overlapsRect(box: TextBox, r: PxRect): boolean {
  if (!(box.left < r.x + r.w && box.left + box.w > r.x)) return false;
  const overlap = Math.min(box.top + box.h, r.y + r.h) - Math.max(box.top, r.y);
  return overlap > 0 && overlap >= 0.35 * Math.min(box.h, r.h);
}

/** The text and line rectangles of the boxes a drawn rectangle covers. */
export function rectangleText(
  boxes: readonly TextBox[],
  r: PxRect,
): { text: string; lines: PxRect[] } {
  const hits = boxes.filter((b) => b.str.trim() !== "" && overlapsRect(b, r));
  hits.sort((a, b) =>
    Math.abs(a.top - b.top) > Math.min(a.h, b.h) / 2 ? a.top - b.top : a.left - b.left,
  );
  const lines: TextBox[][] = [];
  for (const b of hits) {
    const line = lines[lines.length - 1];
    const last = line?.[line.length - 1];
    if (last && Math.abs(b.top - last.top) <= Math.min(b.h, last.h) / 2) line.push(b);
    else lines.push([b]);
  }
  const text = lines
    .map((l) =>
      l
        .map((b) => b.str.trim())
        .join(" ")
        .replace(/\s+/g, " "),
    )
    .join("\n")
    .trim();
  const rects = mergeLines(hits.map((b) => ({ x: b.left, y: b.top, w: b.w, h: b.h })));
  return { text, lines: rects };
}

export const MAX_CROP_PIXELS = 4_000_000;

/** Output size of a crop held to the pixel budget (sides rounded, at least 1). */
export function cappedSize(w: number, h: number, maxPixels = MAX_CROP_PIXELS) {
  const scale = Math.min(1, Math.sqrt(maxPixels / Math.max(1, w * h)));
  return { w: Math.max(1, Math.round(w * scale)), h: Math.max(1, Math.round(h * scale)) };
}

export function toFractions(r: PxRect, pageW: number, pageH: number) {
  return { x: r.x / pageW, y: r.y / pageH, w: r.w / pageW, h: r.h / pageH };
}
