// The note editor's use of the media store: display addresses of image
// previews, and pictures pasted or dropped into the text saved at once.

import { mediaAssetUrl, saveMediaBase64 } from "../../media/mediaStore";
import { mediaPathFromMarkdownSrc } from "../../reading/text/mediaSrc";
import {
  baseName,
  imageTypeExtension,
  noteImageExtension,
  readAsDataUrl,
} from "../add/fileExtensions";

/** Media path -> display address (null when it cannot be had), looked up once each. */
const addresses = new Map<string, string | null>();
const pending = new Map<string, Promise<void>>();

/**
 * The address of an image target: a safe media reference once its address
 * is known (undefined while it is being asked for; `onResolved` runs then),
 * a web, data or blob address as it is, else null.
 */
export function imageAddress(target: string, onResolved: () => void): string | null | undefined {
  if (target.startsWith("media:")) {
    const path = mediaPathFromMarkdownSrc(target);
    if (path === null) return null;
    if (addresses.has(path)) return addresses.get(path);
    if (!pending.has(path)) {
      pending.set(
        path,
        mediaAssetUrl(path).then(
          (url) => {
            addresses.set(path, url);
          },
          () => {
            addresses.set(path, null);
          },
        ),
      );
    }
    pending.get(path)?.then(onResolved);
    return undefined;
  }
  return /^(https?:|data:image\/|blob:)/i.test(target) ? target : null;
}

/** Saves a pasted or dropped picture; answers its Markdown "![name](media:path)". */
export async function saveImageFile(file: File): Promise<string> {
  const data = await readAsDataUrl(file);
  const path = await saveMediaBase64(data, noteImageExtension(file.name, file.type), "images");
  return `![${baseName(file.name)}](media:${path})`;
}

/** Markdown for the images of pasted HTML: inline pictures saved, other sources as written. */
export async function imagesFromHtml(html: string): Promise<string[]> {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const out: string[] = [];
  for (const img of Array.from(doc.querySelectorAll("img[src]"))) {
    const src = img.getAttribute("src") ?? "";
    const data = /^data:(image\/[^;,]+)[;,]/i.exec(src);
    if (data) {
      const path = await saveMediaBase64(src, imageTypeExtension(data[1] as string), "images");
      out.push(`![](media:${path})`);
    } else if (src.trim() !== "") {
      out.push(`![](${src})`);
    }
  }
  return out;
}
