// Selection rules of the tree: plain click, Shift range over the visible
// order, Ctrl/Cmd toggle, and the top-most rows of a selection (a row whose
// ancestor is selected goes with it).

import { isAncestorOf } from "./ordering";
import { type NodeRef, parseNodeKey } from "./reveal";

export interface Selection {
  selected: ReadonlySet<string>;
  focus: string | null;
  anchor: string | null;
}

export const emptySelection: Selection = { selected: new Set(), focus: null, anchor: null };

export function clickSelection(
  current: Selection,
  key: string,
  how: { shift: boolean; toggle: boolean },
  visibleOrder: readonly string[],
): Selection {
  if (how.shift && current.anchor !== null) {
    const a = visibleOrder.indexOf(current.anchor);
    const b = visibleOrder.indexOf(key);
    if (a >= 0 && b >= 0) {
      const [from, to] = a <= b ? [a, b] : [b, a];
      return {
        selected: new Set(visibleOrder.slice(from, to + 1)),
        focus: key,
        anchor: current.anchor,
      };
    }
  }
  if (how.toggle) {
    const next = new Set(current.selected);
    if (next.has(key)) {
      next.delete(key);
      const focus = current.focus === key ? ([...next][0] ?? null) : current.focus;
      return { selected: next, focus, anchor: focus };
    }
    next.add(key);
    return { selected: next, focus: key, anchor: key };
  }
  return { selected: new Set([key]), focus: key, anchor: key };
}

/**
 * The selected nodes that have no selected ancestor, in the given order. A
 * card goes with its parent topic when that is selected.
 */
export function topMostNodes(
  keys: Iterable<string>,
  parentOfTopic: (id: string) => string | null | undefined,
  parentOfCard: (id: string) => string | null | undefined,
): NodeRef[] {
  const nodes = [...keys].map(parseNodeKey).filter((n): n is NodeRef => n !== null);
  const topics = new Set(nodes.filter((n) => n.kind === "topic").map((n) => n.id));
  // Another selected topic above the node; in a parent cycle the node is its
  // own ancestor, which must not hide it.
  const coveredBy = (start: string | null | undefined, self: string | null) => {
    if (start == null) return false;
    for (const t of topics) if (t !== self && isAncestorOf(t, start, parentOfTopic)) return true;
    return false;
  };
  return nodes.filter((n) =>
    n.kind === "topic"
      ? !coveredBy(parentOfTopic(n.id), n.id)
      : !coveredBy(parentOfCard(n.id), null),
  );
}
