// Image regions as fractions of the image's natural size, so a region stays
// put whatever size the image is shown at. Values are rounded to six
// decimals; a region narrower or lower than 0.25% of the image is refused.

import type { OcrProvenance } from "../locators/extractLocators";
import { isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";

export interface ImageRegion {
  kind: "image-region";
  x: number;
  y: number;
  w: number;
  h: number;
}

export const MIN_IMAGE_REGION_SIZE = 0.0025;

export const WHOLE_IMAGE_REGION: Readonly<ImageRegion> = Object.freeze({
  kind: "image-region",
  x: 0,
  y: 0,
  w: 1,
  h: 1,
});

const clamp01 = (n: number) => Math.min(1, Math.max(0, n));
const round6 = (n: number) => Math.round(n * 1_000_000) / 1_000_000;

export function normalizeImageRegion(input: {
  x: unknown;
  y: unknown;
  w: unknown;
  h: unknown;
}): ImageRegion | null {
  const { x, y, w, h } = input;
  if (!isFiniteNumber(x) || !isFiniteNumber(y) || !isFiniteNumber(w) || !isFiniteNumber(h)) {
    return null;
  }
  const left = clamp01(x);
  const top = clamp01(y);
  const right = clamp01(x + w);
  const bottom = clamp01(y + h);
  const region: ImageRegion = {
    kind: "image-region",
    x: round6(left),
    y: round6(top),
    w: round6(Math.max(0, right - left)),
    h: round6(Math.max(0, bottom - top)),
  };
  return region.w >= MIN_IMAGE_REGION_SIZE && region.h >= MIN_IMAGE_REGION_SIZE ? region : null;
}

/** The region spanned by two drag points given in displayed pixels. */
export function imageRegionFromPoints(
  a: { x: number; y: number },
  b: { x: number; y: number },
  displayedWidth: number,
  displayedHeight: number,
): ImageRegion | null {
  if (!(displayedWidth > 0) || !(displayedHeight > 0)) return null;
  const ax = clamp01(a.x / displayedWidth);
  const ay = clamp01(a.y / displayedHeight);
  const bx = clamp01(b.x / displayedWidth);
  const by = clamp01(b.y / displayedHeight);
  return normalizeImageRegion({
    x: Math.min(ax, bx),
    y: Math.min(ay, by),
    w: Math.abs(bx - ax),
    h: Math.abs(by - ay),
  });
}

export function parseImageRegionLocator(text: string | null | undefined): ImageRegion | null {
  const obj = parseLocatorObject(text);
  if (obj?.kind !== "image-region") return null;
  return normalizeImageRegion({ x: obj.x, y: obj.y, w: obj.w, h: obj.h });
}

export function imageRegionLocator(region: ImageRegion, ocr?: OcrProvenance | null): string {
  return JSON.stringify({
    kind: "image-region",
    x: region.x,
    y: region.y,
    w: region.w,
    h: region.h,
    ocr: ocr ?? undefined,
  });
}

/** The region in whole pixels of the natural image, at least one pixel each way. */
export function imageRegionCropRect(
  region: { x: unknown; y: unknown; w: unknown; h: unknown },
  width: number,
  height: number,
): { sx: number; sy: number; sw: number; sh: number } | null {
  if (!(width > 0) || !(height > 0)) return null;
  const r = normalizeImageRegion(region);
  if (!r) return null;
  const sx = Math.max(0, Math.floor(r.x * width));
  const sy = Math.max(0, Math.floor(r.y * height));
  const sw = Math.max(1, Math.min(Math.max(1, width - sx), Math.round(r.w * width)));
  const sh = Math.max(1, Math.min(Math.max(1, height - sy), Math.round(r.h * height)));
  return { sx, sy, sw, sh };
}

export interface ImageRegionPlacement {
  aspectRatio: number;
  imageWidthPct: number;
  imageHeightPct: number;
  translateXPct: number;
  translateYPct: number;
}

/** CSS placement that shows only the region inside a box of the region's shape. */
export function imageRegionPlacement(
  region: ImageRegion,
  width: number,
  height: number,
): ImageRegionPlacement {
  return {
    aspectRatio: round6((width * region.w) / Math.max(1, height * region.h)),
    imageWidthPct: round6(100 / region.w),
    imageHeightPct: round6(100 / region.h),
    // `|| 0` keeps an origin at 0 from reading as -0.
    translateXPct: round6(-region.x * 100) || 0,
    translateYPct: round6(-region.y * 100) || 0,
  };
}

/** The rectangle spanned by two points, in the points' own units. */
export function spanRect(a: { x: number; y: number }, b: { x: number; y: number }) {
  return {
    x: Math.min(a.x, b.x),
    y: Math.min(a.y, b.y),
    w: Math.abs(b.x - a.x),
    h: Math.abs(b.y - a.y),
  };
}

/** CSS placement of a box given in fractions of its frame. */
export function fractionBoxStyle(r: { x: number; y: number; w: number; h: number }) {
  const pct = (v: number) => `${v * 100}%`;
  return { left: pct(r.x), top: pct(r.y), width: pct(r.w), height: pct(r.h) };
}
