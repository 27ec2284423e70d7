// An HTML note shown in a sandboxed document (no same origin): the note with
// YouTube frames turned into placeholders, the app theme's colours, the
// reading style, the mark and bidi rules and, when the note holds "$", its
// math rendered.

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
  return `<!doctype html><html><head><meta charset="utf-8">${styles}</head><body class="bidi-content">${withBidi(html)}</body></html>`;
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
  return <iframe className="contents-preview-frame" title="Note preview" sandbox="" srcDoc={doc} />;
}
