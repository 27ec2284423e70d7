import { describe, expect, it } from "vitest";
import {
  availableSize,
  clampPage,
  contentRangeTotal,
  extractRangeHint,
  isForwardMove,
  pageScale,
  readPdfPlace,
  selectionTitle,
  shortenText,
  stepZoom,
} from "./pdfReaderRules";

describe("titles", () => {
  it.each([
    ["short  text\n here", "short text here"],
    // Cut at 60, the partial last word dropped.
    [`${"word ".repeat(11)}longerword`, `${"word ".repeat(11).trim()}…`],
    // A cut that falls on a blank keeps the whole last word.
    [`${"abcd ".repeat(12)}tail`, `${"abcd ".repeat(12).trim()}…`],
    // One long word: nothing to drop back to.
    ["x".repeat(70), `${"x".repeat(60)}…`],
  ])("%j", (text, title) => {
    expect(shortenText(text, 60)).toBe(title);
  });

  it("falls back to the page", () => {
    expect(selectionTitle("  ", 7, "text")).toBe("p.7 text");
    expect(selectionTitle("", 3, "box")).toBe("p.3 region");
  });
});

describe("stored places are held to the page and the document", () => {
  it.each([
    [
      "fractions outside 0..1",
      '{"file":"a.pdf","page":2,"rect":{"x":-0.5,"y":0.9,"w":3,"h":0.5},"kind":"pdf-region"}',
      { page: 2, rect: { x: 0, y: 0.9, w: 1, h: 0.09999999999999998 }, rects: [] },
    ],
    [
      "NaN-like and missing sides drop the rectangle",
      '{"file":"a.pdf","page":0,"rect":{"x":"0.1","y":0,"w":1,"h":1},"rects":[null,{"x":0,"y":0,"w":0.5,"h":0.1}]}',
      { page: null, rect: null, rects: [{ x: 0, y: 0, w: 0.5, h: 0.1 }] },
    ],
  ])("%s", (_name, locator, expected) => {
    expect(readPdfPlace(locator)).toMatchObject(expected);
  });

  it.each([
    [999, 5, 5],
    [0, 5, 1],
    [Number.NaN, 5, 1],
    ["3", 5, 1],
    [2.6, 5, 3],
  ])("page %s of %s → %s", (page, count, shown) => {
    expect(clampPage(page, count)).toBe(shown);
  });
});

describe("reading endpoint", () => {
  const stored = '{"file":"a.pdf","kind":"pdf-root","page":4,"pageYFrac":0.5,"scrollTop":300}';
  it.each([
    ["an earlier page", { page: 3, pageYFrac: 0.9 }, false],
    ["a later page", { page: 5, pageYFrac: 0 }, true],
    ["further down the same page", { page: 4, pageYFrac: 0.502 }, true],
    ["a hair further (within 0.001)", { page: 4, pageYFrac: 0.5005 }, false],
  ])("%s", (_name, next, forward) => {
    expect(isForwardMove(stored, next)).toBe(forward);
  });

  it("anything goes when no pdf-root with a page is stored", () => {
    expect(isForwardMove('{"kind":"pdf-root"}', { page: 1 })).toBe(true);
    expect(isForwardMove(null, { page: 1 })).toBe(true);
  });
});

describe("page scale", () => {
  const page = { width: 600, height: 800 };
  it("fits the whole page or the width times the zoom", () => {
    expect(pageScale("page", 1.5, { width: 1202, height: 402 }, page)).toBe(0.5);
    expect(pageScale("width", 1.5, { width: 1200, height: 400 }, page)).toBe(3);
  });

  it("holds the room to 100 .. the window and the zoom to 0.25 .. 2", () => {
    expect(availableSize({ width: 20, height: 5000 }, { width: 1280, height: 800 })).toEqual({
      width: 100,
      height: 800,
    });
    expect(stepZoom(1.95, 1)).toBe(2);
    expect(stepZoom(0.3, -1)).toBe(0.25);
    expect(stepZoom(1, 1)).toBe(1.15);
  });
});

describe("Settings hint of the extract range", () => {
  it.each([
    [12, "all", "Used when extract scope is Nearby"],
    [0, "nearby", "Current page only"],
    [1, "nearby", "1 pages each side (3-page window)"],
    [24, "nearby", "24 pages each side (49-page window)"],
    [25, "nearby", "25 pages each side (51-page window); wider ranges can slow very dense PDFs"],
  ] as const)("%s, %s", (radius, scope, hint) => {
    expect(extractRangeHint(radius, scope)).toBe(hint);
  });
});

describe("the file's size from a ranged answer", () => {
  it.each([
    ["bytes 0-1048575/49130761", 49130761],
    ["bytes */5000", 5000],
    ["bytes 0-99/*", null],
    ["", null],
    [null, null],
  ])("%j → %s", (header, total) => {
    expect(contentRangeTotal(header)).toBe(total);
  });
});
