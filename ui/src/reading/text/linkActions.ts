// Links clicked in a reader go to the application frame as window events:
// queue the linked page as an article, or open it inside Contents. Only
// http and https addresses are ever handed on.

import type { LinkedPageTarget } from "../frame/readerTypes";

export const QUEUE_ARTICLE_EVENT = "quorvale:queue-article";
export const OPEN_IN_READER_EVENT = "quorvale:open-in-reader";

export interface ReaderLink {
  url: string;
  text: string;
}

export interface QueueArticleRequest {
  url: string;
  linkText: string;
}

export interface OpenInReaderRequest {
  sourceId: string;
  topicId: string | null;
  returnToReview: boolean;
  linkedPageTarget: LinkedPageTarget;
}

/** The normalised address of an http(s) link, else null. */
export function normalizedHttpUrl(url: string): string | null {
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}

export function queueLinkedArticle(link: ReaderLink): boolean {
  const url = normalizedHttpUrl(link.url);
  if (!url) return false;
  const detail: QueueArticleRequest = { url, linkText: link.text };
  window.dispatchEvent(new CustomEvent(QUEUE_ARTICLE_EVENT, { detail }));
  return true;
}

/**
 * Opens a source in Contents from the review session, at a topic and, for a
 * card, at the card's own place; closing the reader comes back to the session.
 */
export function openForReview(place: {
  sourceId: string;
  topicId: string | null;
  cardId?: string | null;
}): void {
  const detail = {
    sourceId: place.sourceId,
    topicId: place.topicId,
    cardId: place.cardId ?? null,
    returnToReview: true,
  };
  window.dispatchEvent(new CustomEvent(OPEN_IN_READER_EVENT, { detail }));
}

export function openLinkInReader(
  sourceId: string,
  link: ReaderLink,
  options: { topicId?: string | null; returnToReview?: boolean } = {},
): boolean {
  const url = normalizedHttpUrl(link.url);
  if (!url) return false;
  const detail: OpenInReaderRequest = {
    sourceId,
    topicId: options.topicId ?? null,
    returnToReview: options.returnToReview === true,
    linkedPageTarget: { url, text: link.text, nonce: Date.now() },
  };
  window.dispatchEvent(new CustomEvent(OPEN_IN_READER_EVENT, { detail }));
  return true;
}
