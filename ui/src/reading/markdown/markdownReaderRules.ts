// The Markdown reader's rules apart from its view: where a reading position
// lies, what a bookmark is called, and the order of a new extract.

import { parseMarkdownRootLocator } from "../locators/rootLocator";

/** The scrollTop a stored root locator asks for: its pixels when not 0, else its fraction of the range. */
export function storedScrollTop(
  locator: string | null | undefined,
  scrollHeight: number,
  clientHeight: number,
): number | null {
  const place = parseMarkdownRootLocator(locator);
  if (!place) return null;
  if (place.scrollTop !== 0) return place.scrollTop;
  return place.frac * Math.max(0, scrollHeight - clientHeight);
}

/**
 * Whether the reader opens at the top of the text: the place stored in the
 * root locator (or in the jump target, when that is the root) is none or the
 * very top; a jump to an extract or a card opens elsewhere.
 */
export function opensAtTextTop(
  locator: string | null | undefined,
  target: { extract: { locator?: string | null }; card?: unknown } | null,
): boolean {
  if (target && (target.card || parseMarkdownRootLocator(target.extract.locator) === null)) {
    return false;
  }
  const place = parseMarkdownRootLocator(target ? target.extract.locator : locator);
  return place === null || (place.scrollTop === 0 && place.frac === 0);
}

/** "<n>%" or "<n>% - <heading>", at most 80 characters. */
export function markdownBookmarkTitle(frac: number, heading: string | null): string {
  const percent = `${Math.round(frac * 100)}%`;
  return (heading ? `${percent} - ${heading}` : percent).slice(0, 80);
}

/** A new extract's order: where it starts in the text, scaled to the number of headings. */
export function markdownExtractOrder(
  start: number,
  markdownLength: number,
  headings: number,
): number {
  const at = Math.min(1, Math.max(0, start / Math.max(1, markdownLength)));
  return at * Math.max(1, headings);
}

/**
 * Above this many "$" signs a text's formulas are drawn as they come into
 * view: below it, drawing them all costs less than a frame or two.
 */
const DEFERRED_MATH_DOLLARS = 400;

/** Whether the reader draws this text's formulas as they come into view. */
export function defersMath(markdown: string): boolean {
  let dollars = 0;
  for (let at = markdown.indexOf("$"); at >= 0; at = markdown.indexOf("$", at + 1)) {
    if (++dollars > DEFERRED_MATH_DOLLARS) return true;
  }
  return false;
}
