import { describe, expect, it } from "vitest";
import {
  imageRegionCropRect,
  imageRegionFromPoints,
  imageRegionLocator,
  imageRegionPlacement,
  normalizeImageRegion,
  parseImageRegionLocator,
} from "./imageRegion";

const region = (x: number, y: number, w: number, h: number) => ({
  kind: "image-region",
  x,
  y,
  w,
  h,
});

describe("image regions", () => {
  it.each([
    {
      name: "a 1-pixel drag on 1,000 pixels is refused",
      input: { x: 0.2, y: 0.2, w: 0.001, h: 0.5 },
      out: null,
    },
    {
      name: "3 pixels are kept",
      input: { x: 0.2, y: 0.2, w: 0.003, h: 0.5 },
      out: region(0.2, 0.2, 0.003, 0.5),
    },
    {
      name: "a region past the right edge is cut",
      input: { x: 0.9, y: 0, w: 0.5, h: 1 },
      out: region(0.9, 0, 0.1, 1),
    },
    {
      name: "a negative origin is clamped",
      input: { x: -0.2, y: 0.1, w: 0.5, h: 0.2 },
      out: region(0, 0.1, 0.3, 0.2),
    },
    {
      name: "values are rounded to six decimals",
      input: { x: 1 / 3, y: 0, w: 1 / 3, h: 0.5 },
      out: region(0.333333, 0, 0.333333, 0.5),
    },
    {
      name: "a value that is no number is refused",
      input: { x: "0.1", y: 0, w: 0.5, h: 0.5 },
      out: null,
    },
    {
      name: "an infinite size is refused",
      input: { x: 0, y: 0, w: Number.POSITIVE_INFINITY, h: 0.5 },
      out: null,
    },
  ])("$name", ({ input, out }) => {
    expect(normalizeImageRegion(input)).toEqual(out);
  });

  it("spans two drag points in either order", () => {
    expect(imageRegionFromPoints({ x: 300, y: 150 }, { x: 100, y: 50 }, 400, 200)).toEqual(
      region(0.25, 0.25, 0.5, 0.5),
    );
    expect(imageRegionFromPoints({ x: 500, y: -10 }, { x: 100, y: 50 }, 400, 200)).toEqual(
      region(0.25, 0, 0.75, 0.25),
    );
    expect(imageRegionFromPoints({ x: 0, y: 0 }, { x: 10, y: 10 }, 0, 200)).toBeNull();
  });

  it("reads back only image-region locators", () => {
    const text = imageRegionLocator(region(0.1, 0.2, 0.3, 0.4) as never);
    expect(text).toBe('{"kind":"image-region","x":0.1,"y":0.2,"w":0.3,"h":0.4}');
    expect(parseImageRegionLocator(text)).toEqual(region(0.1, 0.2, 0.3, 0.4));
    expect(parseImageRegionLocator('{"kind":"image-ocr","x":0,"y":0,"w":1,"h":1}')).toBeNull();
  });

  it.each([
    { r: region(0.1, 0.2, 0.3, 0.4), w: 1000, h: 500, out: { sx: 100, sy: 100, sw: 300, sh: 200 } },
    // a sliver at the far edge still crops one whole pixel inside the image
    { r: region(0.9975, 0, 0.0025, 1), w: 100, h: 10, out: { sx: 99, sy: 0, sw: 1, sh: 10 } },
    { r: region(0, 0, 1, 1), w: 0, h: 10, out: null },
    { r: region(0, 0, 0.001, 1), w: 100, h: 10, out: null },
  ])("crops $r.x,$r.y $r.w x $r.h of $w x $h", ({ r, w, h, out }) => {
    expect(imageRegionCropRect(r, w, h)).toEqual(out);
  });

  it("places the image so only the region shows", () => {
    expect(imageRegionPlacement(region(0.25, 0, 0.5, 0.3) as never, 800, 600)).toEqual({
      aspectRatio: 2.222222,
      imageWidthPct: 200,
      imageHeightPct: 333.333333,
      translateXPct: -25,
      translateYPct: 0,
    });
  });
});
