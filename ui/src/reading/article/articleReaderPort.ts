// What the parts of the article reader share: the newest state for callbacks
// that the document's messages reach, the way to command the document, the
// status line, and how a stored document is prepared for the frame.

import type { RefObject } from "react";
import { appDataDirCached, mediaAssetUrlSync } from "../../media/mediaStore";
import { getAction, readerActionIds } from "../../shell/keybindings";
import type { ReaderStyle } from "../frame/readerStyle";
import type { ReaderProps } from "../frame/readerTypes";
import type { HeadingRow } from "./articleReaderRules";
import type { TocRow } from "./bookToc";
import { cleanArticleDocument, showArticleDocument } from "./bridge/articleDocument";
import type { ArticlePart, FirstPaintTarget } from "./bridge/articleParts";
import { loadMathRenderer, mayHoldMath } from "./mathRenderer";

export interface ArticleReaderProps extends ReaderProps {
  bookMode?: boolean;
}

export interface ShownDocument {
  rendered: string;
  rawDocument: Document;
  /** Put into the frame's document after its first paint (a long document comes in parts). */
  parts: ArticlePart[];
  partsKey: string;
  /** Only for a linked page: its address and title. */
  linked: { url: string; title: string } | null;
}

export interface ScrollPlace {
  x: number;
  y: number;
  frac: number;
  scrollHeight: number;
  clientHeight: number;
}

export interface ReaderSnapshot {
  props: ArticleReaderProps;
  shown: ShownDocument | null;
  selectionText: string;
  tocRows: TocRow[] | null;
  headings: HeadingRow[];
  activeRow: number;
  activeHeadingIndex: number;
  scroll: ScrollPlace;
  readerStyle: ReaderStyle;
  linked: ShownDocument["linked"];
}

export interface ReaderPort {
  latest: RefObject<ReaderSnapshot>;
  /** The article file shown: it changes with every saved revision. */
  currentPath: RefObject<string | null>;
  post: (command: Record<string, unknown>) => void;
  flash: (text: string, ms?: number) => void;
  setStatus: (text: string | null) => void;
}

export const NO_CONTENT = "No content saved for this source.";

/** Starts what every shown document needs, so that it is ready when the file is. */
export function warmPrepare(): void {
  appDataDirCached().catch(() => null);
}

// The clean documents of the last files shown: reopening an unchanged file
// (the same text) skips sanitising it again. Files can be rewritten in place
// (marks of deleted extracts are taken out), so the text is the key.
const CLEAN_KEPT = 2;
const cleanKept: { text: string; pageUrl: string | null; doc: Document }[] = [];

function cleanDocument(
  text: string,
  pageUrl: string | null,
  mediaUrl: ((path: string) => string) | null,
): Document {
  const i = cleanKept.findIndex((c) => c.pageUrl === pageUrl && c.text === text);
  if (i >= 0) {
    const [hit] = cleanKept.splice(i, 1);
    if (hit) {
      cleanKept.unshift(hit);
      return hit.doc;
    }
  }
  const doc = cleanArticleDocument(text, { mediaUrl, pageUrl });
  // Pictures stay references until the folder is known: such a document is not kept.
  if (mediaUrl) {
    cleanKept.unshift({ text, pageUrl, doc });
    cleanKept.length = Math.min(cleanKept.length, CLEAN_KEPT);
  }
  return doc;
}

export async function prepareShown(
  html: string,
  css: string,
  pageUrl: string | null,
  /** Where to show a long document from first; asked once the document is clean. */
  firstPaint: () => Promise<FirstPaintTarget | null> = async () => null,
): Promise<Omit<ShownDocument, "linked">> {
  // The math module (large) is needed only where a formula could be.
  const [dir, math] = await Promise.all([
    appDataDirCached().catch(() => null),
    mayHoldMath(html) ? loadMathRenderer() : Promise.resolve(null),
  ]);
  // The folder is known once asked; a path of a "media" folder keeps it behind the prefix.
  const mediaUrl = dir ? (path: string) => mediaAssetUrlSync(`media:${path}`) ?? path : null;
  const doc = cleanDocument(html, pageUrl, mediaUrl);
  const prepared = showArticleDocument(doc, css, { math, firstPaint: await firstPaint() });
  return {
    rendered: prepared.rendered,
    rawDocument: prepared.rawDocument,
    parts: prepared.parts,
    partsKey: prepared.partsKey,
  };
}

/** The document's keys from the keybinding registry. */
export function bridgeKeys(): Record<string, string> {
  const key = (id: string, fallback: string) => getAction(id)?.key ?? fallback;
  return {
    extract: key("article.extract", "e"),
    extractEdit: key("article.extractEdit", "Shift+E"),
    card: key("article.newCard", "c"),
    tqCloze: key("article.tqCloze", "Alt+z"),
    toggleContents: key("article.toggleContents", "t"),
    bookmark: key("article.bookmark", "b"),
    endpoint: key("article.setEndpoint", "m"),
    goEndpoint: key("article.goEndpoint", "g"),
    toggleSourcePanel: key(readerActionIds.togglePanel, "["),
  };
}

export function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
