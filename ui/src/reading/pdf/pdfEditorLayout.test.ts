// The floating PDF extract editor's place: the stored layout read with its
// ranges, placed in the reader's box, and dragged places stored back.

import { describe, expect, it } from "vitest";
import {
  DEFAULT_EDITOR_LAYOUT,
  draggedPlace,
  editorPlace,
  layoutOfPlace,
  readEditorLayout,
  writeEditorLayout,
} from "./pdfEditorLayout";

const BOX = { width: 1200, height: 800 };

describe("the stored layout", () => {
  it.each([
    ["empty", "", DEFAULT_EDITOR_LAYOUT],
    ["not JSON", "{x:", DEFAULT_EDITOR_LAYOUT],
    ["an array", "[1,2]", DEFAULT_EDITOR_LAYOUT],
    [
      "out of range",
      '{"pinned":false,"x":-1,"y":3,"w":0.01,"h":7}',
      { pinned: false, x: 0, y: 0.95, w: 0.18, h: 0.9 },
    ],
    [
      "parts not numbers keep their defaults",
      '{"pinned":"yes","x":"0.1","y":null,"w":0.5,"h":0.5}',
      { ...DEFAULT_EDITOR_LAYOUT, w: 0.5, h: 0.5 },
    ],
  ])("%s", (_name, text, expected) => {
    expect(readEditorLayout(text)).toEqual(expected);
  });

  it("is written with its parts in order and held to the ranges", () => {
    expect(writeEditorLayout({ pinned: true, x: 2, y: 0.1, w: 0.5, h: 0.05 })).toBe(
      '{"pinned":true,"x":0.95,"y":0.1,"w":0.5,"h":0.18}',
    );
  });
});

describe("the place in the reader's box", () => {
  it("pinned: the stored fractions of the box", () => {
    expect(editorPlace(DEFAULT_EDITOR_LAYOUT, BOX)).toEqual({
      left: 0.62 * 1200,
      top: 0.07 * 800,
      width: 0.34 * 1200,
      height: 0.42 * 800,
    });
  });

  it("pinned: held to its least size, to the box, and 8 px inside", () => {
    const place = editorPlace({ pinned: true, x: 0.95, y: 0.95, w: 0.18, h: 0.18 }, BOX);
    expect(place).toEqual({ left: 1200 - 380 - 8, top: 800 - 260 - 8, width: 380, height: 260 });
    const small = editorPlace(
      { pinned: true, x: 0, y: 0, w: 0.9, h: 0.9 },
      { width: 300, height: 200 },
    );
    expect(small).toEqual({ left: 8, top: 8, width: 284, height: 184 });
  });

  it("unpinned: the default place from the right edge and the top", () => {
    const layout = { ...DEFAULT_EDITOR_LAYOUT, pinned: false };
    expect(editorPlace(layout, BOX)).toEqual({
      left: 1200 - 16 - 560,
      top: 48,
      width: 560,
      height: 380,
    });
    expect(editorPlace(layout, { width: 500, height: 400 })).toEqual({
      left: 500 - 16 - 476,
      top: 48,
      width: 476,
      height: 328,
    });
  });
});

describe("dragging", () => {
  const start = { left: 400, top: 100, width: 400, height: 300 };

  it("the header moves it, never out of the box", () => {
    expect(draggedPlace(start, "move", -50, 20, BOX)).toEqual({ ...start, left: 350, top: 120 });
    expect(draggedPlace(start, "move", 5000, -5000, BOX)).toEqual({ ...start, left: 792, top: 8 });
  });

  it("the corner resizes it, not below 380 × 260 and not past the box", () => {
    expect(draggedPlace(start, "resize", -300, -300, BOX)).toEqual({
      ...start,
      width: 380,
      height: 260,
    });
    expect(draggedPlace(start, "resize", 5000, 5000, BOX)).toEqual({
      ...start,
      width: 792,
      height: 692,
    });
  });

  it("a dragged place is stored as fractions that place it there again", () => {
    const moved = draggedPlace(start, "move", 100, 50, BOX);
    const layout = layoutOfPlace(moved, BOX, true);
    expect(layout).toEqual({
      pinned: true,
      x: 500 / 1200,
      y: 150 / 800,
      w: 400 / 1200,
      h: 300 / 800,
    });
    const again = editorPlace(layout, BOX);
    for (const k of ["left", "top", "width", "height"] as const) {
      expect(again[k]).toBeCloseTo(moved[k], 6);
    }
  });
});
