import { describe, expect, it } from "vitest";
import { clickSelection, emptySelection, topMostNodes } from "./selection";

const order = ["topic:a", "topic:b", "item:k", "topic:c", "topic:d"];

describe("clickSelection", () => {
  it("selects alone, then a Shift range from the anchor, then toggles", () => {
    let s = clickSelection(emptySelection, "topic:b", { shift: false, toggle: false }, order);
    s = clickSelection(s, "topic:d", { shift: true, toggle: false }, order);
    expect([...s.selected]).toEqual(["topic:b", "item:k", "topic:c", "topic:d"]);
    s = clickSelection(s, "topic:d", { shift: false, toggle: true }, order);
    expect(s.selected.has("topic:d")).toBe(false);
    expect(s.focus).toBe("topic:b");
  });
});

describe("topMostNodes", () => {
  // f holds t, t holds the card k; g is elsewhere; a cycle p <-> q.
  const parents: Record<string, string | null> = { f: null, t: "f", g: null, p: "q", q: "p" };
  const cardParents: Record<string, string> = { k: "t" };
  it.each([
    ["a folder and one of its topics: only the folder", ["topic:f", "topic:t"], ["topic:f"]],
    ["a card under a selected topic goes with it", ["topic:t", "item:k"], ["topic:t"]],
    ["unrelated rows all stay", ["topic:g", "item:k"], ["topic:g", "item:k"]],
    ["a parent cycle ends", ["topic:p"], ["topic:p"]],
  ])("%s", (_name, keys, expected) => {
    const out = topMostNodes(
      keys,
      (id) => parents[id],
      (id) => cardParents[id],
    );
    expect(out.map((n) => `${n.kind}:${n.id}`)).toEqual(expected);
  });
});
