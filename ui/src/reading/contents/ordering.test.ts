import { describe, expect, it } from "vitest";
import {
  dropPlacement,
  isAncestorOf,
  type OrderedTopic,
  sortOrderForDrop,
  spreadSortOrders,
} from "./ordering";

// A small tree: r1 (1), r2 (2) at the top; under r1: a (1), b (2), c (7);
// under r2: t1 (3), t2 (3) tied; d under a; n (no order) and m (4) under "bad".
const rows: OrderedTopic[] = [
  { id: "r1", parent_id: null, sort_order: 1 },
  { id: "r2", parent_id: null, sort_order: 2 },
  { id: "a", parent_id: "r1", sort_order: 1 },
  { id: "b", parent_id: "r1", sort_order: 2 },
  { id: "c", parent_id: "r1", sort_order: 7 },
  { id: "t1", parent_id: "r2", sort_order: 3 },
  { id: "t2", parent_id: "r2", sort_order: 3 },
  { id: "d", parent_id: "a", sort_order: 1 },
  { id: "x", parent_id: null, sort_order: 5 },
  { id: "bad", parent_id: null, sort_order: 6 },
  { id: "n", parent_id: "bad", sort_order: null },
  { id: "m", parent_id: "bad", sort_order: 4 },
];
const byId = new Map(rows.map((r) => [r.id, r]));
const context = {
  siblingsOf: (parent: string | null) => rows.filter((r) => r.parent_id === parent),
  isAncestorOf: (a: string, b: string) => isAncestorOf(a, b, (id) => byId.get(id)?.parent_id),
};
const topic = (id: string) => byId.get(id) as OrderedTopic;

describe("sortOrderForDrop", () => {
  const cases: Array<[string, string, string, "before" | "inside" | "after", unknown]> = [
    ["after the last sibling (7)", "x", "c", "after", { parentId: "r1", sortOrder: 8 }],
    ["before the first sibling (1)", "x", "a", "before", { parentId: "r1", sortOrder: 0 }],
    ["between 1 and 2", "x", "a", "after", { parentId: "r1", sortOrder: 1.5 }],
    ["between two tied siblings", "x", "t1", "after", null],
    ["inside a topic without children", "x", "d", "inside", { parentId: "d", sortOrder: 1 }],
    ["inside its own descendant", "r1", "d", "inside", null],
    ["beside its own child", "r1", "a", "after", null],
    ["onto itself", "a", "a", "inside", null],
    ["inside a parent whose child has no order", "x", "bad", "inside", null],
    ["beside a sibling without order", "x", "m", "before", null],
    [
      "after itself among siblings moves nothing wrong",
      "a",
      "b",
      "before",
      { parentId: "r1", sortOrder: 1 },
    ],
  ];
  it.each(cases)("%s", (_name, dragged, target, placement, expected) => {
    expect(sortOrderForDrop(topic(dragged), topic(target), placement, context)).toEqual(expected);
  });
});

describe("spreadSortOrders", () => {
  const cases: Array<[number | undefined, number | undefined, number, number[] | null]> = [
    [1, 2, 3, [1.25, 1.5, 1.75]],
    [undefined, 10, 3, [7, 8, 9]],
    [5, 5, 1, null],
    [7, undefined, 2, [8, 9]],
    [undefined, undefined, 2, [1, 2]],
    [1, 2, 0, null],
    [1, 2, 1.5, null],
    [Number.NaN, 2, 1, null],
    // Two neighbours one ulp apart leave no room.
    [1, 1 + Number.EPSILON, 1, null],
    [Number.MAX_VALUE, undefined, 1, null],
  ];
  it.each(cases)("(%s, %s, %s)", (lower, upper, n, expected) => {
    expect(spreadSortOrders(lower, upper, n)).toEqual(expected);
  });
});

describe("dropPlacement", () => {
  const rect = { top: 100, height: 100 };
  it.each([
    ["topic", 110, "before"],
    ["topic", 150, "inside"],
    ["topic", 190, "after"],
    ["item", 105, "inside"],
  ] as const)("%s at y=%s is %s", (kind, y, expected) => {
    expect(dropPlacement(kind, rect, y)).toBe(expected);
  });
});

describe("isAncestorOf", () => {
  it("ends on a parent cycle", () => {
    const parent: Record<string, string> = { p: "q", q: "p" };
    expect(isAncestorOf("z", "p", (id) => parent[id])).toBe(false);
    expect(isAncestorOf("q", "p", (id) => parent[id])).toBe(true);
  });
});
