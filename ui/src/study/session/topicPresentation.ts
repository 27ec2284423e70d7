// How the review session presents a topic that has no region pane: inside its
// source's reader, as a note with a way into the reader, or as a plain note;
// and the rules of the "✎ Edit times" popover of a time extract.

import { parseClock } from "../../reading/frame/clock";
import { parseLocatorObject } from "../../reading/locators/rootLocator";
import { parseTimeRange, withTimeRange } from "../../reading/time/timeLocator";

export type TopicPresentation = "reader" | "note-with-reader" | "note";

/** Locator kinds whose text lives in the topic itself: the note is shown, the reader a click away. */
const NOTE_KINDS = new Set(["image-ocr", "topic-text-range"]);

/** `readerAvailable`: the topic's source exists and its type has an implemented reader. */
export function topicPresentation(
  locator: string | null,
  readerAvailable: boolean,
): TopicPresentation {
  if (!readerAvailable) return "note";
  const kind = parseLocatorObject(locator)?.kind;
  return typeof kind === "string" && NOTE_KINDS.has(kind) ? "note-with-reader" : "reader";
}

/** Whether the topic is a range or moment of a time-based source (not its root). */
export function hasEditableTimes(locator: string | null): boolean {
  const kind = parseLocatorObject(locator)?.kind;
  return parseTimeRange(locator) !== null && !(typeof kind === "string" && kind.endsWith("-root"));
}

export const editTimesErrors = {
  start: "Start time needs seconds, m:ss, or h:mm:ss.",
  end: "End time needs seconds, m:ss, or h:mm:ss.",
  order: "End time must be after start.",
  notTimed: "This extract does not have editable media times.",
} as const;

/**
 * The locator the typed times give (null when they are the stored ones), or
 * the error to show. A blank end makes a moment.
 */
export function editedTimeLocator(
  locator: string | null,
  startText: string,
  endText: string,
): { locator: string | null } | { error: string } {
  const stored = parseTimeRange(locator);
  if (!stored) return { error: editTimesErrors.notTimed };
  const start = parseClock(startText.trim());
  if (start === null) return { error: editTimesErrors.start };
  const end = endText.trim() === "" ? null : parseClock(endText.trim());
  if (end === null && endText.trim() !== "") return { error: editTimesErrors.end };
  if (end !== null && end <= start) return { error: editTimesErrors.order };
  const next = withTimeRange(locator, start, end);
  if (next === null) return { error: editTimesErrors.notTimed };
  const moved = parseTimeRange(next);
  const same = moved?.start === stored.start && moved?.end === stored.end;
  return { locator: same ? null : next };
}
