import { describe, expect, it } from "vitest";
import {
  flattenVisible,
  nextRevealLimit,
  type ParentView,
  pagerText,
  revealForTargets,
  visibleChildren,
} from "./reveal";

const many = (prefix: string, n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i + 1}` }));

describe("revealing children in pages", () => {
  it("shows 600 loaded children 250 at a time", () => {
    const topics = many("t", 400);
    const cards = many("c", 200);
    const steps: Array<[number, string | null]> = [];
    let limit = 250;
    for (;;) {
      const shown = visibleChildren(topics, cards, limit);
      steps.push([
        shown.topics.length + shown.cards.length,
        shown.remaining > 0 ? pagerText(shown.remaining) : null,
      ]);
      if (shown.remaining === 0) break;
      limit = nextRevealLimit(limit, topics.length + cards.length);
    }
    expect(steps).toEqual([
      [250, "Show next 250 (350 loaded, not shown)"],
      [500, "Show next 100 (100 loaded, not shown)"],
      [600, null],
    ]);
    // Topics come first, then cards.
    expect(visibleChildren(topics, cards, 450).cards.map((c) => c.id)).toEqual(
      many("c", 50).map((c) => c.id),
    );
  });

  it("reveals targets near the shown window and defers far ones", () => {
    const topics = many("t", 400);
    const cards = many("c", 1000);
    const out = revealForTargets(
      topics,
      cards,
      [
        { kind: "topic", id: "t300" },
        { kind: "item", id: "c100" },
        { kind: "item", id: "c999" },
        { kind: "topic", id: "gone" },
      ],
      250,
    );
    expect(out).toEqual({
      limit: 500,
      revealed: ["topic:t300", "item:c100"],
      deferred: ["item:c999"],
      missing: ["topic:gone"],
    });
  });
});

describe("flattenVisible", () => {
  type T = { id: string };
  const views: Record<string, ParentView<T, T>> = {
    a: { topics: [{ id: "b" }], cards: [{ id: "k1" }], limit: 250, expanded: true },
    b: { topics: [{ id: "a" }, { id: "c" }], cards: [], limit: 250, expanded: true },
    c: { topics: [], cards: [{ id: "k2" }], limit: 250, expanded: false },
  };
  it("lists depth first and shows a row of a parent cycle once", () => {
    const rows = flattenVisible<T, T>([{ id: "a" }], (id) => views[id]);
    expect(rows.map((r) => `${r.key}@${r.depth}`)).toEqual([
      "topic:a@0",
      "topic:b@1",
      "topic:c@2",
      "item:k1@1",
    ]);
  });

  it("walks a chain 20,000 levels deep", () => {
    const deep = (id: string): ParentView<T, T> | undefined => {
      const n = Number(id.slice(1));
      return n < 20_000
        ? { topics: [{ id: `n${n + 1}` }], cards: [], limit: 250, expanded: true }
        : undefined;
    };
    expect(flattenVisible<T, T>([{ id: "n0" }], deep)).toHaveLength(20_001);
  });
});
