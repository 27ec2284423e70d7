// Which topic an image OCR result belongs to, and its title: a region's OCR
// updates the extract with exactly that region, a whole image's OCR the
// extract marked "image-ocr", so reading the same thing twice updates one topic.

import { parseLocatorObject } from "../locators/rootLocator";
import { type ImageRegion, parseImageRegionLocator } from "./imageRegion";

export const TITLE_LIMIT = 70;

/** At most 70 characters; "..." ends a cut title. */
export function shortenTitle(text: string, limit = TITLE_LIMIT): string {
  return text.length <= limit ? text : `${text.slice(0, limit - 3)}...`;
}

interface TopicLike {
  id: string;
  title: string;
  locator: string | null;
}

const sameRegion = (a: ImageRegion, b: ImageRegion) =>
  a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;

export function findOcrTarget<T extends TopicLike>(
  extracts: readonly T[],
  mode: "image" | "region",
  region: ImageRegion | null,
): T | null {
  if (mode === "image") {
    return extracts.find((t) => parseLocatorObject(t.locator)?.kind === "image-ocr") ?? null;
  }
  if (!region) return null;
  return (
    extracts.find((t) => {
      const r = parseImageRegionLocator(t.locator);
      return r !== null && sameRegion(r, region);
    }) ?? null
  );
}

export function regionExtracts<T extends TopicLike>(extracts: readonly T[]) {
  return extracts
    .map((topic) => ({ topic, region: parseImageRegionLocator(topic.locator) }))
    .filter((e): e is { topic: T; region: ImageRegion } => e.region !== null);
}

/** The result's title, else the topic's, else one made from the source or a count. */
export function ocrDraftTitle(args: {
  resultTitle?: string;
  existingTitle?: string;
  mode: "image" | "region";
  sourceTitle: string;
  regionNumber: number;
}): string {
  const made =
    args.mode === "image"
      ? `${shortenTitle(args.sourceTitle.trim() || "Image")} OCR`
      : `Image region OCR ${args.regionNumber}`;
  return shortenTitle(args.resultTitle?.trim() || args.existingTitle?.trim() || made);
}

/** The label of a saved region box. */
export function regionBoxLabel(title: string): string {
  return shortenTitle(title.trim()) || "Image region";
}
