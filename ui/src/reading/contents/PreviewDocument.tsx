// An HTML note shown in a sandboxed document (no same origin): the note,
// sanitised, with YouTube frames turned into placeholders, the app theme's colours, the
// reading style, the mark and bidi rules and, when the note holds "$", its
// math rendered.

import { useEffect, useMemo, useRef, useState } from "react";
import { YoutubeOverlayLayer } from "../article/ArticlePanels";
import {
  appThemeColors,
  loadReaderStyle,
  READER_STYLE_CHANGED_EVENT,
  readerStyleCss,
} from "../frame/readerStyle";
import { extractMarkCss } from "../html/articleHtml";
import { bidiContentCss } from "../html/bidiContent";
import { sanitizeArticleToDocument } from "../html/sanitize";
import {
  replaceYoutubeIframesWithPlaceholders,
  YOUTUBE_PLACEHOLDER_CLASS,
} from "../html/youtubeEmbeds";
import { measurePreviewLayout, type PreviewLayout } from "./previewPlayers";
import "../article/articleReader.css";

/** Blocks whose direction follows their own text. */
const BIDI_BLOCKS = "p, li, h1, h2, h3, h4, h5, h6, blockquote, td, th, dd, dt";

/**
 * The note's body with the bidi rules applied here, not by a script in the
 * document: a srcdoc frame runs under the page's policy, which allows no
 * inline script.
 */
function withBidi(html: string): string {
  const doc = new DOMParser().parseFromString(`<!doctype html><body>${html}</body>`, "text/html");
  for (const el of doc.body.querySelectorAll(BIDI_BLOCKS)) el.setAttribute("dir", "auto");
  return doc.body.innerHTML;
}

function escapeStyle(css: string): string {
  return css.replace(/<\/style/gi, "<\\/style");
}

/** The note through the one sanitiser, as an article's body is. */
export function sanitizedNote(html: string): string {
  return sanitizeArticleToDocument(`<!doctype html><body>${html}</body>`).body.innerHTML;
}

/**
 * The policy of the hidden copy the page reads layout from: it shares the
 * page's origin, so it fetches nothing from the network, only the program's
 * own media and inline data.
 */
export const MEASURE_POLICY =
  "default-src 'none'; style-src 'unsafe-inline'; img-src asset: data: blob:; media-src asset: data: blob:; font-src asset: data:";

export function buildDocument(
  html: string,
  katexCss: string | null,
  options: { measure?: boolean } = {},
): string {
  const c = appThemeColors();
  const vars = `:root { --article-bg: ${c.bg}; --article-surface: ${c.surface}; --article-text: ${c.fg}; --article-muted: ${c.muted}; --article-border: ${c.border}; --article-accent: ${c.accent}; --article-selection: ${c.sel}; --article-radius: 8px; }`;
  const base = `body { margin: 0; padding: 16px 20px; background: var(--article-bg); color: var(--article-text); font: 15px/1.75 Georgia, "Iowan Old Style", serif; }
a { color: var(--article-accent); pointer-events: none; text-decoration: underline; }
::selection { background: var(--article-selection); }
img, video { max-width: 100%; height: auto; }
.${YOUTUBE_PLACEHOLDER_CLASS} { width: 100%; max-width: 720px; aspect-ratio: 16 / 9; }`;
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
  const policy = options.measure
    ? `<meta http-equiv="Content-Security-Policy" content="${MEASURE_POLICY}">`
    : "";
  return `<!doctype html><html><head><meta charset="utf-8">${policy}${styles}</head><body class="bidi-content">${withBidi(html)}</body></html>`;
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
    const body = replaceYoutubeIframesWithPlaceholders(sanitizedNote(props.html));
    if (!props.html.includes("$")) {
      setRendered({ html: body, katex: null });
      return;
    }
    setRendered(null);
    import("../text/markdownMath").then(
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

  if (doc === null || rendered === null) return <div className="muted small">Loading…</div>;
  if (rendered.html.includes(YOUTUBE_PLACEHOLDER_CLASS)) {
    return (
      <PreviewWithPlayers
        doc={doc}
        measureDoc={buildDocument(rendered.html, rendered.katex, { measure: true })}
      />
    );
  }
  return <iframe className="contents-preview-frame" title="Note preview" sandbox="" srcDoc={doc} />;
}

/**
 * A note with YouTube videos: the preview document grows to its full height
 * (the pane scrolls, not the document) and real players are laid over its
 * placeholders. Their places are read from a hidden copy of the document
 * that may be inspected but, like the shown one, runs no script.
 */
function PreviewWithPlayers(props: { doc: string; measureDoc: string }) {
  const measure = useRef<HTMLIFrameElement>(null);
  const [layout, setLayout] = useState<PreviewLayout | null>(null);

  useEffect(() => {
    const frame = measure.current;
    if (!frame) return;
    const read = () => {
      const d = frame.contentDocument;
      if (d?.body) setLayout(measurePreviewLayout(d));
    };
    frame.addEventListener("load", read);
    const observer = new ResizeObserver(read);
    observer.observe(frame);
    read();
    return () => {
      frame.removeEventListener("load", read);
      observer.disconnect();
    };
  }, []);

  return (
    <div className="contents-preview-stack">
      <iframe
        className="contents-preview-frame contents-preview-frame-fit"
        title="Note preview"
        sandbox=""
        scrolling="no"
        srcDoc={props.doc}
        style={layout ? { height: layout.height } : undefined}
      />
      <iframe
        ref={measure}
        className="contents-preview-measure"
        title="Note layout"
        aria-hidden="true"
        tabIndex={-1}
        sandbox="allow-same-origin"
        srcDoc={props.measureDoc}
      />
      <YoutubeOverlayLayer embeds={layout?.embeds ?? []} scrollX={0} scrollY={0} />
    </div>
  );
}
