// Where the YouTube placeholders of an HTML note lie, read from a copy of the
// preview document that the page may inspect (no script runs in either
// copy): the document's full height, and each placeholder's box from the
// document's top left.

import type { YoutubeEmbedReport } from "../article/articleReaderRules";

export interface PreviewLayout {
  height: number;
  embeds: YoutubeEmbedReport[];
}

export function measurePreviewLayout(doc: Document): PreviewLayout {
  const win = doc.defaultView;
  const dx = win?.scrollX ?? 0;
  const dy = win?.scrollY ?? 0;
  const embeds = Array.from(doc.querySelectorAll<HTMLElement>("[data-bw-youtube-src]")).map(
    (el, i) => {
      const box = el.getBoundingClientRect();
      return {
        id: el.getAttribute("data-bw-youtube-embed-id") || `yt-${i}`,
        src: el.getAttribute("data-bw-youtube-src") || "",
        title: el.getAttribute("data-bw-youtube-title") || "YouTube video",
        left: box.left + dx,
        top: box.top + dy,
        width: box.width,
        height: box.height,
      };
    },
  );
  const height = Math.max(doc.documentElement.scrollHeight, doc.body?.scrollHeight ?? 0);
  return { height, embeds };
}
