// Which topics of a source lie near a position: window queries over the
// locator index. Any failure falls back to the source's topics, oldest first.

import { dbSelect } from "./connection";
import { deriveLocatorIndexFields, logLocatorIndexFailure } from "./locatorIndex";
import { TREE_LIST_LIMIT } from "./repositories/common";
import { listTopicsBySource, type TopicTreeRow } from "./repositories/topics";

export interface LocatorWindow {
  kind: "time" | "page" | "order" | "created";
  start: number;
  end: number;
}

export const TIME_MARGIN_SECS = 600;
export const DEFAULT_PAGE_RADIUS = 12;
export const MAX_PAGE_RADIUS = 50;
export const ORDER_MARGIN = 100;

const WINDOW_COLUMN = { time: "time_start", page: "page", order: "order_index" } as const;

const MARKER_COLUMNS =
  "t.id, t.source_id, t.parent_id, t.deck_id, t.title, '' AS content, t.locator, t.priority, t.a_factor, t.interval, t.due, t.state, t.sort_order, t.created, t.modified";

export async function listTopicsInWindow(
  sourceId: string,
  window: LocatorWindow,
  limit = TREE_LIST_LIMIT,
): Promise<TopicTreeRow[]> {
  if (window.kind === "created") return listTopicsBySource(sourceId, limit);
  const c = WINDOW_COLUMN[window.kind];
  try {
    return await dbSelect<TopicTreeRow>(
      `SELECT ${MARKER_COLUMNS} FROM topic_locator_index l JOIN topics t INDEXED BY idx_topics_marker_lookup ON t.id = l.topic_id WHERE l.source_id = $1 AND l.${c} IS NOT NULL AND l.${c} >= $2 AND l.${c} <= $3 ORDER BY l.${c} ASC, l.created ASC, l.topic_id ASC LIMIT $4`,
      [sourceId, window.start, window.end, limit],
    );
  } catch (error) {
    logLocatorIndexFailure("window read", error);
    return listTopicsBySource(sourceId, limit);
  }
}

export interface NearOptions {
  allPages?: boolean;
  pageRadius?: number;
}

/** The window around a locator: its time, else its page, else its order, else creation order. */
export function nearWindow(locatorJson: string | null, options: NearOptions = {}): LocatorWindow {
  const f = deriveLocatorIndexFields(locatorJson);
  if (f?.time_start != null) {
    const start = Math.max(0, f.time_start - TIME_MARGIN_SECS);
    return {
      kind: "time",
      start,
      end: Math.max(start, (f.time_end ?? f.time_start) + TIME_MARGIN_SECS),
    };
  }
  if (f?.page != null) {
    if (options.allPages) return { kind: "page", start: 1, end: Number.MAX_SAFE_INTEGER };
    const r =
      typeof options.pageRadius === "number" && Number.isFinite(options.pageRadius)
        ? Math.min(MAX_PAGE_RADIUS, Math.max(0, Math.trunc(options.pageRadius)))
        : DEFAULT_PAGE_RADIUS;
    return { kind: "page", start: Math.max(1, f.page - r), end: f.page + r };
  }
  if (f?.order_index != null) {
    return {
      kind: "order",
      start: Math.max(0, f.order_index - ORDER_MARGIN),
      end: f.order_index + ORDER_MARGIN,
    };
  }
  return { kind: "created", start: 0, end: 0 };
}

export function listMarkerTopicsNear(
  sourceId: string,
  locatorJson: string | null,
  limit = TREE_LIST_LIMIT,
  options: NearOptions = {},
): Promise<TopicTreeRow[]> {
  return listTopicsInWindow(sourceId, nearWindow(locatorJson, options), limit);
}
