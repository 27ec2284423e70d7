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
import { prepareArticleDocument } from "./bridge/articleDocument";
import { loadMathRenderer, mayHoldMath } from "./mathRenderer";

export interface ArticleReaderProps extends ReaderProps {
  bookMode?: boolean;
}

export interface ShownDocument {
  rendered: string;
  rawDocument: Document;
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

export async function prepareShown(
  html: string,
  css: string,
  pageUrl: string | null,
): Promise<Pick<ShownDocument, "rendered" | "rawDocument">> {
  // The math module (large) is needed only where a formula could be.
  const [dir, math] = await Promise.all([
    appDataDirCached().catch(() => null),
    mayHoldMath(html) ? loadMathRenderer() : Promise.resolve(null),
  ]);
  const prepared = prepareArticleDocument(html, css, {
    // The folder is known once asked; a path of a "media" folder keeps it behind the prefix.
    mediaUrl: dir ? (path) => mediaAssetUrlSync(`media:${path}`) ?? path : null,
    pageUrl,
    math,
  });
  return { rendered: prepared.rendered, rawDocument: prepared.rawDocument };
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
