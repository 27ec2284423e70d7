import { describe, expect, it } from "vitest";
import {
  cappedSize,
  dragRect,
  mergeLines,
  nearestBox,
  pressBox,
  rectangleText,
  selectTextRange,
  type TextBox,
  textBoxesFromItems,
  textEndAt,
} from "./pdfGeometry";

// Monospaced words, 10 px per character, 20 px high: line 1 at top 100, line 2 at top 140.
function word(str: string, left: number, top: number): TextBox {
  return { left, top, w: str.length * 10, h: 20, str, hasEOL: false };
}
const PAGE: TextBox[] = [
  word("The", 50, 100),
  word("quick", 90, 100),
  word("brown", 150, 100),
  word("fox", 210, 100),
  word("jumps", 50, 140),
  word("over", 110, 140),
];
// A second column on the same line as "The quick brown fox", far to the right.
const COLUMNS: TextBox[] = [...PAGE, word("margin", 400, 101)];

const at = (x: number, y: number) => {
  const end = textEndAt(PAGE, x, y);
  if (!end) throw new Error("no box");
  return end;
};

describe("text boxes from pdf.js items", () => {
  it("scales, flips to the top edge and skips empty items", () => {
    // Viewport at scale 2 of a 600 pt high page: y flips, origin at the top.
    const viewport = { scale: 2, transform: [2, 0, 0, -2, 0, 1200] };
    const boxes = textBoxesFromItems(
      [
        { str: "word", transform: [1, 0, 0, 1, 72, 500], width: 40, height: 12, hasEOL: true },
        { str: "", transform: [1, 0, 0, 1, 0, 0], width: 0, height: 0 },
        { str: "tall", transform: [14, 0, 0, 14, 10, 10], width: 20, height: 0 },
      ],
      viewport,
    );
    expect(boxes).toEqual([
      { left: 144, top: 200 - 24, w: 80, h: 24, str: "word", hasEOL: true },
      // No height of its own: taken from the transformed matrix (14 × 2).
      { left: 20, top: 1180 - 28, w: 40, h: 28, str: "tall", hasEOL: false },
    ]);
  });
});

describe("picking a box", () => {
  it.each([
    ["inside a word", 95, 110, 1],
    ["left of the text on its line", 10, 110, 0],
    ["between lines prefers the vertically nearer one", 120, 134, 5],
  ])("%s", (_name, x, y, index) => {
    expect(nearestBox(PAGE, x, y)?.index).toBe(index);
  });

  it("a press counts only within 1.5 heights of its box", () => {
    expect(pressBox(PAGE, 60, 140 + 20 + 29)).not.toBeNull();
    expect(pressBox(PAGE, 60, 140 + 20 + 31)).toBeNull();
  });
});

describe("text selection", () => {
  it.each([
    [
      "one line, word to word",
      [91, 110],
      [199, 110],
      "quick brown",
      [{ x: 90, y: 100, w: 110, h: 20 }],
    ],
    ["dragged backwards", [199, 110], [91, 110], "quick brown", [{ x: 90, y: 100, w: 110, h: 20 }]],
    ["inside one word", [112, 110], [138, 110], "ick", [{ x: 110, y: 100, w: 30, h: 20 }]],
    [
      "across lines, in text order",
      [151, 110],
      [149, 150],
      "brown fox\njumps over",
      [
        { x: 150, y: 100, w: 90, h: 20 },
        { x: 50, y: 140, w: 100, h: 20 },
      ],
    ],
  ])("%s", (_name, [fx = 0, fy = 0], [tx = 0, ty = 0], text, lines) => {
    const result = selectTextRange(PAGE, at(fx, fy), at(tx, ty));
    expect(result?.text).toBe(text);
    expect(result?.lines).toEqual(lines);
  });

  it("a band on one line takes the boxes between, not a second column", () => {
    const a = textEndAt(COLUMNS, 51, 110);
    const b = textEndAt(COLUMNS, 240, 110);
    if (!a || !b) throw new Error("no box");
    expect(selectTextRange(COLUMNS, a, b)?.text).toBe("The quick brown fox");
  });

  it("equal ends select nothing", () => {
    expect(selectTextRange(PAGE, at(95, 110), at(95, 110))).toBeNull();
  });
});

describe("line rectangles", () => {
  it("joins rectangles within 0.6 of the first height, sorted by top then left", () => {
    expect(
      mergeLines([
        { x: 60, y: 105, w: 10, h: 20 },
        { x: 10, y: 100, w: 10, h: 20 },
        { x: 10, y: 113, w: 10, h: 10 },
      ]),
    ).toEqual([
      { x: 10, y: 100, w: 60, h: 25 },
      { x: 10, y: 113, w: 10, h: 10 },
    ]);
  });
});

describe("rectangle selection", () => {
  it("drops drags under 5 px and holds the rest to the page", () => {
    expect(dragRect({ x: 10, y: 10 }, { x: 14, y: 80 }, 500, 700)).toBeNull();
    expect(dragRect({ x: 490, y: 10 }, { x: 600, y: -20 }, 500, 700)).toEqual({
      x: 490,
      y: 0,
      w: 10,
      h: 10,
    });
  });

  it("takes boxes overlapping enough, line by line", () => {
    // Covers the lower half of line 1 (10 of 20 px: over 35 %) and line 2 whole.
    const { text, lines } = rectangleText(PAGE, { x: 95, y: 110, w: 125, h: 60 });
    expect(text).toBe("quick brown fox\njumps over");
    expect(lines).toHaveLength(2);
    // Only 5 px of line 1 (25 %): not taken.
    expect(rectangleText(PAGE, { x: 40, y: 115, w: 300, h: 50 }).text).toBe("jumps over");
    expect(rectangleText(PAGE, { x: 300, y: 300, w: 50, h: 50 }).text).toBe("");
  });

  it("caps crops at four million pixels", () => {
    expect(cappedSize(1000, 800)).toEqual({ w: 1000, h: 800 });
    const big = cappedSize(6000, 4000);
    expect(big.w * big.h).toBeLessThanOrEqual(4_000_000 + 6000);
    expect(big).toEqual({ w: 2449, h: 1633 });
    expect(cappedSize(1, 0)).toEqual({ w: 1, h: 1 });
  });
});
