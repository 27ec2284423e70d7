// Shows Markdown with math as rendered HTML, with highlight marks drawn on
// its text. The renderer (marked, KaTeX and the sanitiser) loads on first
// use, after the media folder is known and KaTeX's faces are loaded; until
// then the raw text is shown.
// A long text can ask for its formulas to be drawn as they come near the
// view (`deferMath`); until then each shows its source.
// Links never navigate the page: a click is cancelled and handed to the
// owner, or opens the view's own link banner. The first view on screen adds
// the stylesheet of the `bidi-content` class that every view carries.

import { type MouseEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BIDI_CONTENT_CLASS, ensureBidiContentStyle } from "../html/bidiContent";
import { insertInParts } from "./insertInParts";
import { LinkActionBanner } from "./LinkActionBanner";
import { type MathDrawing, typesetNearView } from "./lazyMath";
import { applyTextMarks } from "./markdownTextSurface";
import type { TextMark } from "./textMarks";
import "./deferredMath.css";

type Renderer = (markdown: string, options?: { deferMath?: boolean }) => string;

interface RendererModule {
  render: Renderer;
  drawing: MathDrawing;
}

let moduleLoad: Promise<RendererModule> | null = null;
/** The renderer once loaded: a view shown after that renders at once, without a raw frame first. */
let loaded: RendererModule | null = null;

function loadRendererModule(): Promise<RendererModule> {
  moduleLoad ??= import("./markdownMath").then(async (m) => {
    await Promise.all([m.initMediaBase(), m.loadMathFonts()]);
    // The views' stylesheet is in before the first of them is laid out.
    if (typeof document !== "undefined") ensureBidiContentStyle();
    loaded = {
      render: m.renderMarkdownMath,
      drawing: { typeset: m.typesetMath, untypeset: m.untypesetMath },
    };
    return loaded;
  });
  return moduleLoad;
}

/** The renderer module, loaded once; the media folder is asked for first. */
export function loadMarkdownRenderer(): Promise<Renderer> {
  return loadRendererModule().then((m) => m.render);
}

/**
 * Starts loading the renderer ahead of the first view that needs it; a
 * failure is reported by that view.
 */
export function preloadMarkdownRenderer(): void {
  loadRendererModule().catch(() => undefined);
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
  /**
   * Formulas are drawn as they come near the view of the scrolling area
   * around the text rather than all before it is shown: for long texts.
   */
  deferMath?: boolean;
  /** Called after formulas were drawn and the text's layout changed. */
  onLayoutChange?: (root: HTMLDivElement) => void;
  /**
   * With `deferMath`, the text is put on screen in parts, its first screens
   * first (the default); false when it opens further down, where the text
   * above has to be laid out first anyway; null while the owner does not
   * know yet where the text opens (the markup is built, not put in).
   */
  inParts?: boolean | null;
  /**
   * The marks to draw on markup just shown, before anything lays it out
   * (null: none known yet); drawing them afterwards lays every marked
   * paragraph out again.
   */
  marksOnShow?: (root: HTMLDivElement) => readonly TextMark[] | null;
}

const NO_MARKS: readonly TextMark[] = [];

/** A list of marks as one text, to tell whether the marks to draw changed. */
const marksKey = (marks: readonly TextMark[]): string =>
  marks.map((m) => `${m.kind} ${m.id} ${m.start} ${m.end}`).join("|");

function useRenderer(): RendererModule | null {
  const [renderer, setRenderer] = useState<RendererModule | null>(loaded);
  useEffect(() => {
    let live = true;
    ensureBidiContentStyle();
    // Also when it was loaded already: it may have loaded after this view's
    // first render read it (setting the same module again changes nothing).
    loadRendererModule().then(
      (r) => {
        if (live) setRenderer(r);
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
  deferMath: boolean,
): { html: string | null; error: string | null } {
  try {
    return { html: renderer(text, { deferMath }), error: null };
  } catch (error) {
    return { html: null, error: error instanceof Error ? error.message : String(error) };
  }
}

export function MarkdownContent(props: MarkdownContentProps) {
  const { text, className, onLinkClick } = props;
  const deferMath = props.deferMath === true;
  // A text whose formulas are drawn as they come near the view is put in by
  // `insertInParts` (in groups of blocks), over several frames unless it
  // opens further down.
  const atOnce = props.inParts === false;
  const held = props.inParts === null;
  const marks = props.marks ?? NO_MARKS;
  const renderer = useRenderer();
  const root = useRef<HTMLDivElement>(null);
  const [ownLink, setOwnLink] = useState<MarkdownLink | null>(null);
  const result = useMemo(
    () => (renderer ? renderSafely(renderer.render, text, deferMath) : null),
    [renderer, text, deferMath],
  );
  const html = result?.html ?? null;
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    if (result?.error) latest.current.onRenderError?.(result.error);
  }, [result]);

  // `whole` is a deferred text's markup once every part is in.
  const [whole, setWhole] = useState<string | null>(null);
  /** The marks drawn on the markup shown, as `marksKey` writes them. */
  const drawnMarks = useRef("");
  useLayoutEffect(() => {
    const el = root.current;
    if (!deferMath || html === null || !el || held) return;
    drawnMarks.current = "";
    const stop = insertInParts(el, html, () => setWhole(html), atOnce);
    return () => {
      stop();
      setWhole(null);
    };
  }, [html, deferMath, atOnce, held]);
  const shown = deferMath ? (whole === html ? html : null) : html;

  // Marks first, so that the owner's measurements see the text as drawn.
  // Marks equal to those drawn on this markup are left as they are: taking
  // a thousand marks off a long text and drawing them again makes the web
  // view lay out every marked paragraph again.
  const drawn = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (shown === null || !root.current) return;
    const fresh = drawn.current !== shown;
    if (fresh) drawnMarks.current = "";
    const draw =
      (fresh && marks.length === 0 ? latest.current.marksOnShow?.(root.current) : null) ?? marks;
    const key = marksKey(draw);
    if (key !== drawnMarks.current) {
      applyTextMarks(root.current, draw);
      drawnMarks.current = key;
    }
    if (drawn.current !== shown) {
      drawn.current = shown;
      latest.current.onRendered?.(root.current);
    }
  }, [shown, marks]);

  // Deferred formulas are drawn near the view, for as long as this markup is
  // shown: those of the first part at once, all of them once every part is in.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the whole text being in restarts the drawing
  useEffect(() => {
    const el = root.current;
    if (html === null || !el || !renderer || !deferMath || held) return;
    return typesetNearView(el, renderer.drawing, () => latest.current.onLayoutChange?.(el));
  }, [html, shown, renderer, deferMath, held]);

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

  const base = deferMath
    ? `markdown-view ${BIDI_CONTENT_CLASS} markdown-math-deferred`
    : `markdown-view ${BIDI_CONTENT_CLASS}`;
  const classes = className ? `${base} ${className}` : base;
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
        aria-busy={deferMath && held ? "true" : undefined}
        onClick={onClick}
        // A deferred text is put in by insertInParts, not by React.
        // biome-ignore lint/security/noDangerouslySetInnerHtml: the markup comes from the sanitiser
        dangerouslySetInnerHTML={deferMath ? undefined : { __html: html }}
      />
    </>
  );
}
