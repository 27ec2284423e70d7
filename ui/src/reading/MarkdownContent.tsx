// Shows Markdown with math as rendered HTML. The renderer (marked, KaTeX and
// the sanitiser) loads on first use, after the media folder is known; until
// then the raw text is shown. Links never navigate the page: a click is
// cancelled and handed to the owner. The first view on screen adds the
// stylesheet of the `bidi-content` class that every view carries.

import { type MouseEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BIDI_CONTENT_CLASS, ensureBidiContentStyle } from "./bidiContent";

type Renderer = (markdown: string) => string;

let rendererLoad: Promise<Renderer> | null = null;

/** The renderer module, loaded once; the media folder is asked for first. */
export function loadMarkdownRenderer(): Promise<Renderer> {
  rendererLoad ??= import("./markdownMath").then(async (m) => {
    await m.initMediaBase();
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
  onRendered?: (root: HTMLDivElement) => void;
  onLinkClick?: (link: MarkdownLink) => void;
}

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

export function MarkdownContent(props: MarkdownContentProps) {
  const { text, className, onRendered, onLinkClick } = props;
  const renderer = useRenderer();
  const root = useRef<HTMLDivElement>(null);
  const html = useMemo(() => (renderer ? renderer(text) : null), [renderer, text]);
  const rendered = useRef(onRendered);
  rendered.current = onRendered;

  useLayoutEffect(() => {
    if (html !== null && root.current) rendered.current?.(root.current);
  }, [html]);

  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const anchor = (event.target as Element).closest?.("a[href]");
    if (!anchor || !event.currentTarget.contains(anchor)) return;
    event.preventDefault();
    const raw = anchor.getAttribute("href") ?? "";
    const url = (anchor as HTMLAnchorElement).href || raw;
    onLinkClick?.({ url, text: anchor.textContent?.trim() || raw });
  };

  const classes = className
    ? `markdown-view ${BIDI_CONTENT_CLASS} ${className}`
    : `markdown-view ${BIDI_CONTENT_CLASS}`;
  if (html === null) {
    return (
      <div ref={root} className={classes} style={{ whiteSpace: "pre-wrap" }}>
        {text}
      </div>
    );
  }
  return (
    // biome-ignore lint/a11y/useKeyWithClickEvents: links inside keep their own keyboard activation
    // biome-ignore lint/a11y/noStaticElementInteractions: the click is delegated from the links inside
    <div
      ref={root}
      className={classes}
      onClick={onClick}
      // biome-ignore lint/security/noDangerouslySetInnerHtml: the markup comes from the sanitiser
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
