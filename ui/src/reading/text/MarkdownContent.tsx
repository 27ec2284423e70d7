// Shows Markdown with math as rendered HTML, with highlight marks drawn on
// its text. The renderer (marked, KaTeX and the sanitiser) loads on first
// use, after the media folder is known and KaTeX's faces are loaded; until
// then the raw text is shown.
// Links never navigate the page: a click is cancelled and handed to the
// owner, or opens the view's own link banner. The first view on screen adds
// the stylesheet of the `bidi-content` class that every view carries.

import { type MouseEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BIDI_CONTENT_CLASS, ensureBidiContentStyle } from "../html/bidiContent";
import { LinkActionBanner } from "./LinkActionBanner";
import { applyTextMarks } from "./markdownTextSurface";
import type { TextMark } from "./textMarks";

type Renderer = (markdown: string) => string;

let rendererLoad: Promise<Renderer> | null = null;

/** The renderer module, loaded once; the media folder is asked for first. */
export function loadMarkdownRenderer(): Promise<Renderer> {
  rendererLoad ??= import("./markdownMath").then(async (m) => {
    await Promise.all([m.initMediaBase(), m.loadMathFonts()]);
    return m.renderMarkdownMath;
  });
  return rendererLoad;
}

export interface MarkdownLink {
  url: string;
  text: string;
}

export interface MarkdownContentProps {
  text: string;
  className?: string;
  /** Drawn on the rendered text, in rendered-text offsets. */
  marks?: readonly TextMark[];
  onRendered?: (root: HTMLDivElement) => void;
  onLinkClick?: (link: MarkdownLink) => void;
  /** Called when the text cannot be rendered (the raw text is shown instead). */
  onRenderError?: (message: string) => void;
}

const NO_MARKS: readonly TextMark[] = [];

function useRenderer(): Renderer | null {
  const [renderer, setRenderer] = useState<Renderer | null>(null);
  useEffect(() => {
    let live = true;
    ensureBidiContentStyle();
    loadMarkdownRenderer().then(
      (r) => {
        if (live) setRenderer(() => r);
      },
      (error: unknown) => console.warn("[markdown] the renderer failed to load", error),
    );
    return () => {
      live = false;
    };
  }, []);
  return renderer;
}

function renderSafely(
  renderer: Renderer,
  text: string,
): { html: string | null; error: string | null } {
  try {
    return { html: renderer(text), error: null };
  } catch (error) {
    return { html: null, error: error instanceof Error ? error.message : String(error) };
  }
}

export function MarkdownContent(props: MarkdownContentProps) {
  const { text, className, onLinkClick } = props;
  const marks = props.marks ?? NO_MARKS;
  const renderer = useRenderer();
  const root = useRef<HTMLDivElement>(null);
  const [ownLink, setOwnLink] = useState<MarkdownLink | null>(null);
  const result = useMemo(() => (renderer ? renderSafely(renderer, text) : null), [renderer, text]);
  const html = result?.html ?? null;
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    if (result?.error) latest.current.onRenderError?.(result.error);
  }, [result]);

  // Marks first, so that the owner's measurements see the text as drawn.
  const drawn = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (html === null || !root.current) return;
    if (marks.length > 0 || drawn.current === html) applyTextMarks(root.current, marks);
    if (drawn.current !== html) {
      drawn.current = html;
      latest.current.onRendered?.(root.current);
    }
  }, [html, marks]);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const anchor = (event.target as Element).closest?.("a[href]");
    if (!anchor || !event.currentTarget.contains(anchor)) return;
    event.preventDefault();
    const raw = anchor.getAttribute("href") ?? "";
    const url = (anchor as HTMLAnchorElement).href || raw;
    const link = { url, text: anchor.textContent?.trim() || raw };
    if (onLinkClick) onLinkClick(link);
    else setOwnLink(link);
  };

  const classes = className
    ? `markdown-view ${BIDI_CONTENT_CLASS} ${className}`
    : `markdown-view ${BIDI_CONTENT_CLASS}`;
  if (html === null) {
    return (
      <div ref={root} className={classes} style={{ whiteSpace: "pre-wrap" }} aria-busy="true">
        {text}
      </div>
    );
  }
  return (
    <>
      {ownLink ? <LinkActionBanner link={ownLink} onDismiss={() => setOwnLink(null)} /> : null}
      {/* biome-ignore lint/a11y/useKeyWithClickEvents: links inside keep their own keyboard activation */}
      {/* biome-ignore lint/a11y/noStaticElementInteractions: the click is delegated from the links inside */}
      <div
        ref={root}
        className={classes}
        onClick={onClick}
        // biome-ignore lint/security/noDangerouslySetInnerHtml: the markup comes from the sanitiser
        dangerouslySetInnerHTML={{ __html: html }}
      />
    </>
  );
}
