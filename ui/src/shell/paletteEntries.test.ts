// The palette's search and its keyboard movement.

import { describe, expect, it } from "vitest";
import { paletteEntries, paletteEntryMatches, paletteKeyIndex } from "./paletteEntries";

const ids = (query: string, due = 0) =>
  paletteEntries(due)
    .filter((e) => paletteEntryMatches(e, query))
    .map((e) => e.id);

describe("paletteEntryMatches", () => {
  it.each([
    ["", 0, 10],
    ["   ", 0, 10],
    ["zzz", 0, 0],
  ])("query %j matches %i entries", (query, due, count) => {
    expect(ids(query, due)).toHaveLength(count);
  });

  it("needs every word somewhere in label, detail and keywords, ignoring case", () => {
    expect(ids("due re", 5)).toContain("go.study");
    expect(ids("  HOTKEYS   keyboard ")).toEqual(["settings.shortcuts"]);
    expect(ids("backup restore")).toEqual(["settings.backups"]);
    expect(ids("5 due", 5)).toEqual(["go.study"]);
    expect(ids("5 due", 0)).toEqual([]);
  });

  it("shows the due count as the Study detail only when something is due", () => {
    expect(paletteEntries(5)[0]?.detail).toBe("5 due");
    expect(paletteEntries(0)[0]?.detail).toBe("Review queue");
  });
});

describe("paletteKeyIndex", () => {
  it.each([
    ["ArrowDown", 0, 3, 1],
    ["ArrowDown", 2, 3, 0],
    ["ArrowUp", 0, 3, 2],
    ["ArrowUp", 0, 0, 0],
    ["ArrowDown", 0, 0, 0],
    ["Home", 2, 3, 0],
    ["End", 0, 3, 2],
    ["End", 0, 0, 0],
  ])("%s from %i of %i selects %i", (key, index, count, next) => {
    expect(paletteKeyIndex(key, index, count)).toBe(next);
  });

  it("leaves other keys to the input", () => {
    expect(paletteKeyIndex("a", 1, 3)).toBeNull();
  });
});
