// The one-line label of a topic in the knowledge tree and the Contents tree:
// its title, else its text, with the time range first for media extracts.

import { isFiniteNumber, parseLocatorObject } from "../locators/rootLocator";
import { formatClock } from "./clock";

export function extractLabel(topic: {
  title?: string | null;
  content?: string | null;
  locator?: string | null;
}): string {
  const label = (topic.title ?? "").trim() || (topic.content ?? "").trim();
  const locator = parseLocatorObject(topic.locator);
  if (locator && isFiniteNumber(locator.start)) {
    const start = formatClock(locator.start);
    const times = isFiniteNumber(locator.end) ? `${start}–${formatClock(locator.end)}` : start;
    return label ? `${times} · ${label}` : times;
  }
  return label || "(extract)";
}
