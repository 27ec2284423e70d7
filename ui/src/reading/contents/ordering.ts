// Where a dragged row lands among its new siblings: the drop placement over a
// row, the `sort_order` a dropped topic takes, and evenly spread orders for
// several rows at once. Orders are real numbers; a move that finds no strictly
// ordered value between its neighbours is refused (null), never squeezed.

export type DropPlacement = "before" | "inside" | "after";

/** The ordering columns of a topic; `sort_order` may be NULL in a damaged file. */
export interface OrderedTopic {
  id: string;
  parent_id: string | null;
  sort_order: number | null;
}

/** A stored order as a number; NULL or text that is not a number reads as NaN, never 0. */
export function orderValue(value: unknown): number {
  return typeof value === "number" ? value : Number.NaN;
}

export function dropPlacement(
  draggedKind: "topic" | "item",
  rect: { top: number; height: number },
  pointerY: number,
): DropPlacement {
  if (draggedKind === "item") return "inside";
  const p = (pointerY - rect.top) / Math.max(1, rect.height);
  if (p < 0.28) return "before";
  if (p > 0.72) return "after";
  return "inside";
}

/**
 * n values strictly between the bounds (either may be open), or null when the
 * arithmetic gives none: bad bounds, or floats too close to tell apart.
 */
export function spreadSortOrders(
  lower: number | undefined,
  upper: number | undefined,
  n: number,
): number[] | null {
  if (!Number.isInteger(n) || n <= 0) return null;
  if (lower !== undefined && !Number.isFinite(lower)) return null;
  if (upper !== undefined && !Number.isFinite(upper)) return null;
  if (lower !== undefined && upper !== undefined && !(lower < upper)) return null;
  const values: number[] = [];
  for (let i = 0; i < n; i++) {
    if (lower !== undefined && upper !== undefined)
      values.push(lower + ((upper - lower) / (n + 1)) * (i + 1));
    else if (lower !== undefined) values.push(lower + i + 1);
    else if (upper !== undefined) values.push(upper - n + i);
    else values.push(i + 1);
  }
  for (let i = 0; i < n; i++) {
    const v = values[i] as number;
    if (!Number.isFinite(v)) return null;
    if (i > 0 && !(v > (values[i - 1] as number))) return null;
    if (lower !== undefined && !(v > lower)) return null;
    if (upper !== undefined && !(v < upper)) return null;
  }
  return values;
}

/** The largest order among the rows, 0 without rows; NaN when one of them has no usable order. */
export function largestOrder(rows: ReadonlyArray<{ sort_order: number | null }>): number {
  let max = 0;
  for (const [i, row] of rows.entries()) {
    const v = orderValue(row.sort_order);
    if (!Number.isFinite(v)) return Number.NaN;
    if (i === 0 || v > max) max = v;
  }
  return rows.length === 0 ? 0 : max;
}

/** The next order after every row, or null when there is no safe value. */
export function nextSortOrder(rows: ReadonlyArray<{ sort_order: number | null }>): number | null {
  const max = largestOrder(rows);
  if (!Number.isFinite(max)) return null;
  return spreadSortOrders(max, undefined, 1)?.[0] ?? null;
}

/**
 * True when `a` is `b` or one of its ancestors, walking `parentOf` up from
 * `b`. A repeated id (a parent cycle in a damaged file) ends the walk.
 */
export function isAncestorOf(
  a: string,
  b: string,
  parentOf: (id: string) => string | null | undefined,
): boolean {
  const seen = new Set<string>();
  let at: string | null | undefined = b;
  while (at != null && !seen.has(at)) {
    if (at === a) return true;
    seen.add(at);
    at = parentOf(at);
  }
  return false;
}

/**
 * The neighbours around a target among siblings (already without the dragged
 * rows) for "before" or "after", or null when the target is not among them.
 */
export function neighboursOf(
  siblings: readonly OrderedTopic[],
  targetId: string,
  placement: "before" | "after",
): { lower: OrderedTopic | undefined; upper: OrderedTopic | undefined } | null {
  const at = siblings.findIndex((s) => s.id === targetId);
  if (at < 0) return null;
  return placement === "before"
    ? { lower: siblings[at - 1], upper: siblings[at] }
    : { lower: siblings[at], upper: siblings[at + 1] };
}

/** n orders between the neighbours, or null when they are tied, unordered or unusable. */
export function ordersBetween(
  lower: OrderedTopic | undefined,
  upper: OrderedTopic | undefined,
  n: number,
): number[] | null {
  const lo = lower ? orderValue(lower.sort_order) : undefined;
  const hi = upper ? orderValue(upper.sort_order) : undefined;
  if (lo !== undefined && !Number.isFinite(lo)) return null;
  if (hi !== undefined && !Number.isFinite(hi)) return null;
  if (lo !== undefined && hi !== undefined && !(lo < hi)) return null;
  if (n === 1 && lo !== undefined && hi !== undefined) {
    const mid = lo + (hi - lo) / 2;
    return Number.isFinite(mid) && mid > lo && mid < hi ? [mid] : null;
  }
  return spreadSortOrders(lo, hi, n);
}

export interface DropContext {
  /** The children of a parent (null = top level), in tree order. */
  siblingsOf: (parentId: string | null) => readonly OrderedTopic[];
  isAncestorOf: (a: string, b: string) => boolean;
}

/** The parent and order a dropped topic takes, or null when the drop is refused. */
export function sortOrderForDrop(
  dragged: OrderedTopic,
  target: OrderedTopic,
  placement: DropPlacement,
  context: DropContext,
): { parentId: string | null; sortOrder: number } | null {
  if (dragged.id === target.id) return null;
  if (placement === "inside") {
    if (context.isAncestorOf(dragged.id, target.id)) return null;
    const max = largestOrder(context.siblingsOf(target.id));
    const order = max + 1;
    if (!Number.isFinite(order) || !(order > max)) return null;
    return { parentId: target.id, sortOrder: order };
  }
  const parentId = target.parent_id;
  if (parentId !== null && context.isAncestorOf(dragged.id, parentId)) return null;
  const siblings = context.siblingsOf(parentId).filter((s) => s.id !== dragged.id);
  const around = neighboursOf(siblings, target.id, placement);
  if (!around) return null;
  const order = ordersBetween(around.lower, around.upper, 1);
  return order ? { parentId, sortOrder: order[0] as number } : null;
}
