// A picture (or a region of it) as a PNG data URL, drawn through a canvas so
// that whatever the file was (SVG included) only pixels come out. Only local
// addresses are read: a file: address or the asset scheme on this machine.

import { fetchLocal } from "../../platform";
import { imageRegionCropRect } from "./imageRegion";
import { fitImageSize } from "./imageSizing";

export const OCCLUSION_LOAD_FAILED = "Could not load image for occlusion.";

const TYPES_BY_EXTENSION: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  jpe: "image/jpeg",
  jfif: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
  bmp: "image/bmp",
  avif: "image/avif",
  ico: "image/x-icon",
  svg: "image/svg+xml",
};

export function isLocalImageAddress(src: string): boolean {
  let url: URL;
  try {
    url = new URL(src);
  } catch {
    return false;
  }
  if (url.protocol === "file:") return true;
  return url.protocol === "asset:" && (url.hostname === "" || url.hostname === "localhost");
}

export function imageTypeForPath(path: string): string | null {
  const ext = /\.([a-z0-9]+)$/i.exec(path.split(/[?#]/)[0] ?? "")?.[1]?.toLowerCase() ?? "";
  return TYPES_BY_EXTENSION[ext] ?? null;
}

/** Loads a blob as an image element; rejects when it does not decode to a picture. */
export function loadImageBlob(blob: Blob): Promise<HTMLImageElement> {
  const url = URL.createObjectURL(blob);
  return new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    img.decoding = "async";
    img.onload = () => {
      if (img.naturalWidth > 0 && img.naturalHeight > 0) resolve(img);
      else reject(new Error(OCCLUSION_LOAD_FAILED));
    };
    img.onerror = () => reject(new Error(OCCLUSION_LOAD_FAILED));
    img.src = url;
  }).finally(() => URL.revokeObjectURL(url));
}

/** Draws a crop of an image scaled to `size` and encodes PNG; null when the canvas refuses. */
export function drawToPng(
  image: CanvasImageSource,
  crop: { sx: number; sy: number; sw: number; sh: number },
  size: { width: number; height: number },
): string | null {
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.imageSmoothingQuality = "high";
  context.drawImage(image, crop.sx, crop.sy, crop.sw, crop.sh, 0, 0, size.width, size.height);
  const url = canvas.toDataURL("image/png");
  return url.startsWith("data:image/png;base64,") ? url : null;
}

export interface RasterizeRequest {
  src: string;
  sourcePath: string;
  region: { x: number; y: number; w: number; h: number };
  maxPixels?: number;
  maxSide?: number;
}

/** The region of a local picture as a PNG data URL within the limits, or null. */
export async function rasterizeImageRegion(request: RasterizeRequest): Promise<string | null> {
  if (!isLocalImageAddress(request.src)) return null;
  const response = await fetchLocal(request.src);
  if (!response.ok) throw new Error(OCCLUSION_LOAD_FAILED);
  let blob = await response.blob();
  if (!blob.type) {
    const type = imageTypeForPath(request.sourcePath);
    if (type) blob = new Blob([blob], { type });
  }
  const image = await loadImageBlob(blob);
  const crop = imageRegionCropRect(request.region, image.naturalWidth, image.naturalHeight);
  if (!crop) return null;
  const size = fitImageSize(crop.sw, crop.sh, request.maxPixels ?? 4_000_000, request.maxSide);
  return drawToPng(image, crop, size);
}
