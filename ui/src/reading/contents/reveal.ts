// Children are revealed in pages of 250: which loaded children a parent
// shows, the pager's text, the flat list of visible rows in tree order, and
// how far a parent must open to show given rows.

export const REVEAL_PAGE = 250;

export interface NodeRef {
  kind: "topic" | "item";
  id: string;
}

export const nodeKey = (node: NodeRef): string => `${node.kind}:${node.id}`;

export function parseNodeKey(key: string): NodeRef | null {
  const at = key.indexOf(":");
  const kind = key.slice(0, at);
  if (at < 0 || (kind !== "topic" && kind !== "item")) return null;
  return { kind, id: key.slice(at + 1) };
}

export interface VisibleChildren<T, C> {
  topics: T[];
  cards: C[];
  /** Loaded but not shown. */
  remaining: number;
}

/** Topics first, then cards, together at most `limit`. */
export function visibleChildren<T, C>(
  topics: readonly T[],
  cards: readonly C[],
  limit: number,
): VisibleChildren<T, C> {
  const shownTopics = topics.slice(0, Math.max(0, limit));
  const shownCards = cards.slice(0, Math.max(0, limit - shownTopics.length));
  return {
    topics: shownTopics,
    cards: shownCards,
    remaining: topics.length + cards.length - shownTopics.length - shownCards.length,
  };
}

export function nextRevealLimit(limit: number, total: number): number {
  return Math.max(limit, Math.min(total, limit + REVEAL_PAGE));
}

export function pagerText(remaining: number): string {
  return `Show next ${Math.min(REVEAL_PAGE, remaining)} (${remaining} loaded, not shown)`;
}

export interface RevealOutcome {
  limit: number;
  revealed: string[];
  deferred: string[];
  missing: string[];
}

/**
 * Positions count from 1 over the topics then the cards. A target not loaded
 * is missing, one beyond limit + 250 deferred; the limit grows to cover the
 * furthest revealed one.
 */
export function revealForTargets(
  topics: ReadonlyArray<{ id: string }>,
  cards: ReadonlyArray<{ id: string }>,
  targets: readonly NodeRef[],
  limit: number,
): RevealOutcome {
  const position = new Map<string, number>();
  for (const [i, t] of topics.entries()) position.set(`topic:${t.id}`, i + 1);
  for (const [i, c] of cards.entries()) position.set(`item:${c.id}`, topics.length + i + 1);
  const out: RevealOutcome = { limit, revealed: [], deferred: [], missing: [] };
  for (const target of targets) {
    const key = nodeKey(target);
    const at = position.get(key);
    if (at === undefined) out.missing.push(key);
    else if (at > limit + REVEAL_PAGE) out.deferred.push(key);
    else {
      out.revealed.push(key);
      out.limit = Math.max(out.limit, at);
    }
  }
  if (out.limit > limit) out.limit = Math.ceil(out.limit / REVEAL_PAGE) * REVEAL_PAGE;
  return out;
}

/** What the tree holds for one parent, as `flattenVisible` reads it. */
export interface ParentView<T, C> {
  topics: readonly T[];
  cards: readonly C[];
  limit: number;
  expanded: boolean;
}

export type FlatRow<T, C> =
  | { type: "topic"; node: T; depth: number; key: string }
  | { type: "item"; node: C; depth: number; parentId: string; key: string }
  | { type: "pager"; parentId: string; depth: number; remaining: number; key: string }
  | { type: "status"; parentId: string; depth: number; key: string };

/**
 * Depth first: each top-level topic, then, when expanded, its visible child
 * topics (recursively), its visible cards, its status line and its pager. A
 * topic already listed is not listed again, so a parent cycle or a row that
 * two pages both hold shows once.
 */
export function flattenVisible<T extends { id: string }, C extends { id: string }>(
  topLevel: readonly T[],
  viewOf: (parentId: string) => ParentView<T, C> | undefined,
  withStatus: (parentId: string) => boolean = () => false,
): FlatRow<T, C>[] {
  const rows: FlatRow<T, C>[] = [];
  const seen = new Set<string>();
  const seenCards = new Set<string>();
  // An explicit stack: a chain thousands of levels deep must not overflow the call stack.
  const stack: Array<{ topic: T; depth: number } | FlatRow<T, C>> = [];
  const pushTopics = (list: readonly T[], depth: number) => {
    for (let i = list.length - 1; i >= 0; i--) stack.push({ topic: list[i] as T, depth });
  };
  pushTopics(topLevel, 0);
  while (stack.length > 0) {
    const entry = stack.pop() as { topic: T; depth: number } | FlatRow<T, C>;
    if (!("topic" in entry)) {
      rows.push(entry);
      continue;
    }
    const { topic, depth } = entry;
    if (seen.has(topic.id)) continue;
    seen.add(topic.id);
    rows.push({ type: "topic", node: topic, depth, key: `topic:${topic.id}` });
    const view = viewOf(topic.id);
    if (!view?.expanded) continue;
    const shown = visibleChildren(view.topics, view.cards, view.limit);
    const tail: FlatRow<T, C>[] = [];
    for (const card of shown.cards) {
      if (seenCards.has(card.id)) continue;
      seenCards.add(card.id);
      tail.push({
        type: "item",
        node: card,
        depth: depth + 1,
        parentId: topic.id,
        key: `item:${card.id}`,
      });
    }
    if (withStatus(topic.id))
      tail.push({
        type: "status",
        parentId: topic.id,
        depth: depth + 1,
        key: `status:${topic.id}`,
      });
    if (shown.remaining > 0)
      tail.push({
        type: "pager",
        parentId: topic.id,
        depth: depth + 1,
        remaining: shown.remaining,
        key: `pager:${topic.id}`,
      });
    for (let i = tail.length - 1; i >= 0; i--) stack.push(tail[i] as FlatRow<T, C>);
    pushTopics(shown.topics, depth + 1);
  }
  return rows;
}
