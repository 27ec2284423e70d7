// Sizes of pictures: scaling a crop down to pixel and side limits, a PNG's
// size from its header, and the image reader's zoom (fit or a factor, held to 0.1..8).

export interface Size {
  width: number;
  height: number;
}

/** Scale = min(1, maxSide / longer side, √(maxPixels / area)); sides rounded, at least 1. */
export function fitImageSize(
  width: number,
  height: number,
  maxPixels = 4_000_000,
  maxSide?: number,
): Size {
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  let scale = Math.min(1, Math.sqrt(maxPixels / (w * h)));
  if (maxSide !== undefined && maxSide > 0) scale = Math.min(scale, maxSide / Math.max(w, h));
  return {
    width: Math.max(1, Math.round(w * scale)),
    height: Math.max(1, Math.round(h * scale)),
  };
}

/** Width and height of a PNG data URL, read from its header; null for anything else. */
export function pngDataUrlSize(url: string): Size | null {
  const comma = url.indexOf(",");
  if (!url.startsWith("data:image/png;base64,") || comma < 0) return null;
  let head: string;
  try {
    head = atob(url.slice(comma + 1, comma + 1 + 32));
  } catch {
    return null;
  }
  if (head.length < 24 || head.slice(12, 16) !== "IHDR") return null;
  const at = (i: number) =>
    ((head.charCodeAt(i) << 24) |
      (head.charCodeAt(i + 1) << 16) |
      (head.charCodeAt(i + 2) << 8) |
      head.charCodeAt(i + 3)) >>>
    0;
  return { width: at(16), height: at(20) };
}

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 8;
export const ZOOM_STEP = 1.2;
const VIEW_PADDING = 32;
const MIN_VIEWPORT = 80;

export interface ZoomState {
  fit: boolean;
  zoom: number;
}

export const clampZoom = (zoom: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));

/** The reader's size less 32 px each way, at least 80 × 80. */
export function paddedViewport(viewport: Size): Size {
  return {
    width: Math.max(MIN_VIEWPORT, viewport.width - VIEW_PADDING),
    height: Math.max(MIN_VIEWPORT, viewport.height - VIEW_PADDING),
  };
}

export function fitZoom(image: Size, viewport: Size): number {
  const pad = paddedViewport(viewport);
  return clampZoom(Math.min(pad.width / image.width, pad.height / image.height));
}

/** Fit when the image is larger than the padded viewport either way, else 100 %. */
export function initialZoom(image: Size, viewport: Size): ZoomState {
  const pad = paddedViewport(viewport);
  return image.width > pad.width || image.height > pad.height
    ? { fit: true, zoom: fitZoom(image, viewport) }
    : { fit: false, zoom: 1 };
}

/** "-" divides and "+" multiplies by 1.2, leaving fit mode. */
export function stepZoom(state: ZoomState, direction: 1 | -1): ZoomState {
  const zoom = direction > 0 ? state.zoom * ZOOM_STEP : state.zoom / ZOOM_STEP;
  return { fit: false, zoom: clampZoom(zoom) };
}

export function zoomLabel(state: ZoomState): string {
  return state.fit ? "Fit" : `${Math.round(state.zoom * 100)}%`;
}
