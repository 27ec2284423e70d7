// The picture an occlusion set is made on, redrawn through a canvas into
// PNG: whatever arrived (a pasted SVG included) only pixels are stored, and
// the file is truly PNG. Very large pictures are scaled to what a canvas can
// hold safely.

import { drawToPng } from "../../reading/image/imageRasterize";
import { fitImageSize } from "../../reading/image/imageSizing";

export const OCCLUSION_MAX_PIXELS = 16_000_000;
export const OCCLUSION_MAX_SIDE = 8192;

export function pictureToPng(
  dataUrl: string,
): Promise<{ png: string; width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => {
      const { naturalWidth: w, naturalHeight: h } = img;
      if (!(w > 0 && h > 0)) return reject(new Error("empty picture"));
      const size = fitImageSize(w, h, OCCLUSION_MAX_PIXELS, OCCLUSION_MAX_SIDE);
      const png = drawToPng(img, { sx: 0, sy: 0, sw: w, sh: h }, size);
      if (png) resolve({ png, ...size });
      else reject(new Error("canvas refused"));
    };
    img.onerror = () => reject(new Error("unreadable picture"));
    img.src = dataUrl;
  });
}
