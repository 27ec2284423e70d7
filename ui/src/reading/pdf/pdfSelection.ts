// A finished selection on the shown page, as the reader keeps it: the text
// or the rectangle, its bounds and line rectangles in pixels and as
// fractions of the rendered page, and (for a rectangle) its picture.

import type { FractionRect } from "../locators/extractLocators";
import {
  cappedSize,
  dragRect,
  type PxRect,
  rectangleText,
  selectTextRange,
  type TextBox,
  type TextEnd,
  toFractions,
} from "./pdfGeometry";

export interface PdfSelection {
  mode: "text" | "box";
  rectPx: PxRect;
  rectFrac: FractionRect;
  rectsFrac: FractionRect[];
  text: string;
  /** PNG data URL of a rectangle; "" for text. */
  image: string;
  lineRects: PxRect[];
}

export interface PageSize {
  width: number;
  height: number;
}

export function textSelection(
  boxes: readonly TextBox[],
  from: TextEnd,
  to: TextEnd,
  page: PageSize,
): PdfSelection | null {
  const result = selectTextRange(boxes, from, to);
  if (!result) return null;
  return {
    mode: "text",
    rectPx: result.bounds,
    rectFrac: toFractions(result.bounds, page.width, page.height),
    rectsFrac: result.lines.map((r) => toFractions(r, page.width, page.height)),
    text: result.text,
    image: "",
    lineRects: result.lines,
  };
}

/** A rectangle drag; null under 5 px. The picture is cut later, from the canvas. */
export function boxSelection(
  boxes: readonly TextBox[],
  a: { x: number; y: number },
  b: { x: number; y: number },
  page: PageSize,
): PdfSelection | null {
  const rect = dragRect(a, b, page.width, page.height);
  if (!rect) return null;
  const { text, lines } = rectangleText(boxes, rect);
  return {
    mode: "box",
    rectPx: rect,
    rectFrac: toFractions(rect, page.width, page.height),
    rectsFrac: [],
    text,
    image: "",
    lineRects: lines,
  };
}

/**
 * Cuts a rectangle (CSS pixels) out of the rendered canvas (device pixels),
 * scaled down to at most four million pixels, as PNG. Empty text when the
 * crop fails (logged).
 */
export function cropCanvas(canvas: HTMLCanvasElement, rect: PxRect, dpr: number): string {
  try {
    const sx = Math.max(0, Math.floor(rect.x * dpr));
    const sy = Math.max(0, Math.floor(rect.y * dpr));
    const sw = Math.max(1, Math.min(canvas.width - sx, Math.round(rect.w * dpr)));
    const sh = Math.max(1, Math.min(canvas.height - sy, Math.round(rect.h * dpr)));
    const size = cappedSize(sw, sh);
    const out = document.createElement("canvas");
    out.width = size.w;
    out.height = size.h;
    const ctx = out.getContext("2d");
    if (!ctx) throw new Error("no 2-D context");
    ctx.drawImage(canvas, sx, sy, sw, sh, 0, 0, size.w, size.h);
    return out.toDataURL("image/png");
  } catch (error) {
    console.warn("[pdf] the region could not be cropped", error);
    return "";
  }
}
