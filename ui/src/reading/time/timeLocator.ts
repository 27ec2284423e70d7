// Time rules of the video, audio and stream readers: the locators of one
// medium (root, range, moment), the resume time of a root, reading and moving
// a range, the rules of the range keys and of the timeline's drags, and the
// time texts. No React here; the readers and their hooks call these.

import { streamTimeRangeLocator, timeRangeLocator } from "../locators/extractLocators";
import {
  isFiniteNumber,
  parseLocatorObject,
  roundSeconds,
  type StreamProvider,
  streamRootLocator,
  timeRootLocator,
} from "../locators/rootLocator";

/** What a time-based reader plays: a local file or a provider's video. */
export type TimeMedium =
  | { kind: "video" | "audio"; file: string }
  | { kind: "stream"; provider: StreamProvider; videoId: string };

export function rootLocatorAt(medium: TimeMedium, time: number, endpoint?: number | null): string {
  return medium.kind === "stream"
    ? streamRootLocator(medium.provider, medium.videoId, time, endpoint)
    : timeRootLocator(`${medium.kind}-root`, medium.file, time, endpoint);
}

/** A range extract's locator (or, without an end, a card's moment). */
export function rangeLocator(
  medium: TimeMedium,
  start: number,
  end?: number | null,
): string | null {
  return medium.kind === "stream"
    ? streamTimeRangeLocator(medium.provider, medium.videoId, start, end)
    : timeRangeLocator(medium.file, start, end);
}

/** `endpoint` when it is a finite number, else `position`; null for a locator that is not a root. */
export function rootResumePosition(locator: string | null | undefined): number | null {
  const obj = parseLocatorObject(locator);
  if (!obj || typeof obj.kind !== "string" || !obj.kind.endsWith("-root")) return null;
  if (isFiniteNumber(obj.endpoint)) return obj.endpoint;
  if (isFiniteNumber(obj.position)) return obj.position;
  return null;
}

/** The stored reading endpoint of a root locator, or null. */
export function rootEndpoint(locator: string | null | undefined): number | null {
  const obj = parseLocatorObject(locator);
  return obj && isFiniteNumber(obj.endpoint) ? obj.endpoint : null;
}

export interface TimeRange {
  start: number;
  end?: number;
}

export function parseTimeRange(locator: string | null | undefined): TimeRange | null {
  const obj = parseLocatorObject(locator);
  if (!obj || !isFiniteNumber(obj.start)) return null;
  return isFiniteNumber(obj.end) ? { start: obj.start, end: obj.end } : { start: obj.start };
}

/** The locator with new times, every other key kept; null for bad input or a negative start. */
export function withTimeRange(
  locatorJson: string | null,
  start: number,
  end?: number | null,
): string | null {
  const obj = parseLocatorObject(locatorJson);
  if (!obj || !isFiniteNumber(start) || start < 0) return null;
  const from = roundSeconds(start);
  obj.start = from;
  if (isFiniteNumber(end) && roundSeconds(end) > from) obj.end = roundSeconds(end);
  else delete obj.end;
  return JSON.stringify(obj);
}

/** Below this length a closed range is dropped. */
export const MIN_RANGE_SECONDS = 0.05;
/** A trimmed range never gets shorter than this. */
export const MIN_TRIM_SECONDS = 0.2;

/** Start and end of a range closed at `now`, or null when it is too short to keep. */
export function closeRange(openStart: number, now: number): { start: number; end: number } | null {
  const start = Math.min(openStart, now);
  const end = Math.max(openStart, now);
  // Compared in milliseconds, so that 3 to 3.05 counts as the 0.05 s it is.
  return Math.round((end - start) * 1000) < MIN_RANGE_SECONDS * 1000 ? null : { start, end };
}

export type RangeDragPart = "start" | "end" | "body";

/**
 * The times of a range after dragging one of its parts by `delta` seconds: a
 * trim keeps at least MIN_TRIM_SECONDS and stays inside 0..duration; a move
 * keeps the length and stops at either end.
 */
export function dragRange(
  range: { start: number; end: number },
  part: RangeDragPart,
  delta: number,
  duration: number,
): { start: number; end: number } {
  const length = range.end - range.start;
  const limit = duration > 0 ? duration : Number.POSITIVE_INFINITY;
  let { start, end } = range;
  if (part === "body") {
    start = Math.min(Math.max(0, range.start + delta), Math.max(0, limit - length));
    end = start + length;
  } else if (part === "start") {
    start = Math.min(Math.max(0, range.start + delta), range.end - MIN_TRIM_SECONDS);
  } else {
    end = Math.max(Math.min(limit, range.end + delta), range.start + MIN_TRIM_SECONDS);
  }
  return { start: roundSeconds(Math.max(0, start)), end: roundSeconds(end) };
}

/** A press that moved less than this many pixels is a click. */
export const CLICK_SLOP_PX = 3;

/** Playback rates are held to 0.5..3 and stepped by 0.25. */
export const RATE_MIN = 0.5;
export const RATE_MAX = 3;
export const RATE_STEP = 0.25;

export function clampRate(rate: number): number {
  if (!Number.isFinite(rate)) return 1;
  return Math.min(RATE_MAX, Math.max(RATE_MIN, rate));
}

/** `media_default_rate` as a starting rate; null for an empty or non-numeric value. */
export function defaultRateSetting(text: string | null | undefined): number | null {
  if (text == null || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? clampRate(n) : null;
}

/** A seek target inside 0..duration when the duration is known. */
export function clampTime(time: number, duration: number): number {
  const t = Math.max(0, Number.isFinite(time) ? time : 0);
  return duration > 0 ? Math.min(t, duration) : t;
}

interface TimeRangesLike {
  length: number;
  end(index: number): number;
}

/** A local medium's duration: `duration`, else the end of the seekable, else of the buffered range, else 0. */
export function mediaDuration(el: {
  duration: number;
  seekable: TimeRangesLike;
  buffered: TimeRangesLike;
}): number {
  if (Number.isFinite(el.duration) && el.duration > 0) return el.duration;
  for (const ranges of [el.seekable, el.buffered]) {
    if (ranges.length > 0) {
      const end = ranges.end(ranges.length - 1);
      if (Number.isFinite(end) && end > 0) return end;
    }
  }
  return 0;
}

/** Whole and tenth seconds for hover titles and the drag label ("12.5"). */
export const shortSeconds = (seconds: number): string => String(Math.round(seconds * 10) / 10);

/** Automatic saves happen once the playback time is this far from the last saved one. */
export const AUTO_SAVE_DISTANCE = 5;

export function shouldAutoSave(time: number, lastSaved: number | null): boolean {
  if (!Number.isFinite(time)) return false;
  return lastSaved === null || Math.abs(time - lastSaved) >= AUTO_SAVE_DISTANCE;
}
