// An HTML note shown in a sandboxed document (scripts only, no same origin):
// the note with YouTube frames turned into placeholders, the app theme's
// colours, the reading style, the mark and bidi rules and, when the note
// holds "$", its math rendered. The document reports `ready` and its scroll
// with the marker `__contentsPreview`.

import { useEffect, useMemo, useState } from "react";
import { extractMarkCss } from "../articleHtml";
import { bidiContentCss } from "../bidiContent";
import {
  appThemeColors,
  loadReaderStyle,
  READER_STYLE_CHANGED_EVENT,
  readerStyleCss,
} from "../readerStyle";
import { replaceYoutubeIframesWithPlaceholders } from "../youtubeEmbeds";

export interface ContentsPreviewMessage {
  __contentsPreview: 1;
  type: "ready" | "youtubeEmbeds" | "youtubeScroll";
}

const PREVIEW_SCRIPT = `
(() => {
  const post = (m) => parent.postMessage(Object.assign({ __contentsPreview: 1 }, m), "*");
  document.body.classList.add("bidi-content");
  for (const el of document.querySelectorAll("p, li, h1, h2, h3, h4, h5, h6, blockquote, td, th, dd, dt"))
    el.setAttribute("dir", "auto");
  const embeds = () => post({ type: "youtubeEmbeds", embeds: [...document.querySelectorAll(".bw-youtube-embed-placeholder")].map((el) => {
    const r = el.getBoundingClientRect();
    return { id: el.getAttribute("data-video-id") || "", x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height };
  }) });
  let frame = 0;
  addEventListener("scroll", () => {
    if (frame) return;
    frame = requestAnimationFrame(() => { frame = 0; post({ type: "youtubeScroll", scrollX, scrollY }); });
  });
  let resize = 0;
  addEventListener("resize", () => { clearTimeout(resize); resize = setTimeout(embeds, 100); });
  addEventListener("load", embeds);
  post({ type: "ready" });
})();
`;

function escapeStyle(css: string): string {
  return css.replace(/<\/style/gi, "<\\/style");
}

function buildDocument(html: string, katexCss: string | null): string {
  const c = appThemeColors();
  const vars = `:root { --article-bg: ${c.bg}; --article-surface: ${c.surface}; --article-text: ${c.fg}; --article-muted: ${c.muted}; --article-border: ${c.border}; --article-accent: ${c.accent}; --article-selection: ${c.sel}; --article-radius: 8px; }`;
  const base = `body { margin: 0; padding: 16px 20px; background: var(--article-bg); color: var(--article-text); font: 15px/1.75 Georgia, "Iowan Old Style", serif; }
a { color: var(--article-accent); pointer-events: none; text-decoration: underline; }
::selection { background: var(--article-selection); }
img, video { max-width: 100%; height: auto; }`;
  const styles = [
    vars,
    base,
    bidiContentCss,
    extractMarkCss,
    readerStyleCss(loadReaderStyle()),
    katexCss ?? "",
  ]
    .map((css) => `<style>${escapeStyle(css)}</style>`)
    .join("");
  return `<!doctype html><html><head><meta charset="utf-8">${styles}</head><body>${html}<script>${PREVIEW_SCRIPT}</script></body></html>`;
}

export function PreviewDocument(props: { html: string }) {
  const [styleNonce, setStyleNonce] = useState(0);
  const [rendered, setRendered] = useState<{ html: string; katex: string | null } | null>(null);

  useEffect(() => {
    const onStyle = () => setStyleNonce((n) => n + 1);
    window.addEventListener(READER_STYLE_CHANGED_EVENT, onStyle);
    return () => window.removeEventListener(READER_STYLE_CHANGED_EVENT, onStyle);
  }, []);

  useEffect(() => {
    let live = true;
    const body = replaceYoutubeIframesWithPlaceholders(props.html);
    if (!props.html.includes("$")) {
      setRendered({ html: body, katex: null });
      return;
    }
    setRendered(null);
    import("../markdownMath").then(
      (m) => {
        let html = body;
        try {
          html = m.renderHtmlMath(body);
        } catch (error) {
          console.warn("[markdown] math in the note failed to render", error);
        }
        if (live) setRendered({ html, katex: m.KATEX_CSS });
      },
      () => live && setRendered({ html: body, katex: null }),
    );
    return () => {
      live = false;
    };
  }, [props.html]);

  // biome-ignore lint/correctness/useExhaustiveDependencies: a style change rebuilds the document
  const doc = useMemo(
    () => (rendered ? buildDocument(rendered.html, rendered.katex) : null),
    [rendered, styleNonce],
  );

  if (doc === null) return <div className="muted small">Loading…</div>;
  return (
    <iframe
      className="contents-preview-frame"
      title="Note preview"
      sandbox="allow-scripts"
      srcDoc={doc}
    />
  );
}
