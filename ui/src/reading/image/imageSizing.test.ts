// Picture limits and the image reader's zoom rules.

import { describe, expect, it } from "vitest";
import { imageTypeForPath, isLocalImageAddress } from "./imageRasterize";
import { fitImageSize, initialZoom, pngDataUrlSize, stepZoom, zoomLabel } from "./imageSizing";

describe("fitImageSize", () => {
  it.each([
    [
      [200, 100],
      [200, 100],
    ],
    [
      [6000, 4000],
      [2449, 1633],
    ],
    [
      [6000, 4000, 4_000_000, 2400],
      [2400, 1600],
    ],
    [
      [30000, 1, 4_000_000, 2400],
      [2400, 1],
    ],
    [
      [0, 0],
      [1, 1],
    ],
  ])("%j -> %j", (args, [width, height]) => {
    const [w = 0, h = 0, pixels, side] = args;
    expect(fitImageSize(w, h, pixels, side)).toEqual({ width, height });
  });
});

describe("zoom", () => {
  const viewport = { width: 1000, height: 700 };

  it("a small image opens at 100 %, a large one in fit mode; steps leave fit mode", () => {
    const small = initialZoom({ width: 200, height: 100 }, viewport);
    expect(zoomLabel(small)).toBe("100%");
    const large = initialZoom({ width: 6000, height: 4000 }, viewport);
    expect(zoomLabel(large)).toBe("Fit");
    expect(large.zoom).toBeCloseTo(968 / 6000);
    const stepped = stepZoom(large, 1);
    expect(stepped.fit).toBe(false);
    expect(zoomLabel(stepped)).toBe("19%");
  });

  it("holds the zoom to 0.1..8", () => {
    let state = { fit: false, zoom: 7 };
    state = stepZoom(state, 1);
    expect(state.zoom).toBe(8);
    state = { fit: false, zoom: 0.11 };
    expect(stepZoom(state, -1).zoom).toBe(0.1);
    expect(initialZoom({ width: 100000, height: 10 }, { width: 10, height: 10 }).zoom).toBe(0.1);
  });
});

describe("local image addresses", () => {
  it.each([
    ["asset://localhost/%2Fhome%2Fx.png", true],
    ["file:///home/x.png", true],
    ["asset://evil.example/x.png", false],
    ["https://example.com/x.png", false],
    ["data:image/png;base64,AA==", false],
  ])("%s", (src, ok) => {
    expect(isLocalImageAddress(src)).toBe(ok);
  });

  it.each([
    ["a/b.JPG", "image/jpeg"],
    ["x.jfif?v=1", "image/jpeg"],
    ["x.svg", "image/svg+xml"],
    ["x.txt", null],
  ])("type of %s", (path, type) => {
    expect(imageTypeForPath(path)).toBe(type);
  });
});

describe("pngDataUrlSize", () => {
  // A 3 × 2 PNG, and the same header cut short or under another type.
  const png =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAEUlEQVR4nGP4z8DwH4YZkDkAm34L9XKwuTwAAAAASUVORK5CYII=";
  it.each([
    ["a PNG", png, { width: 3, height: 2 }],
    ["a JPEG data URL", png.replace("image/png", "image/jpeg"), null],
    ["a header cut short", png.slice(0, 40), null],
    ["text that is not base64", "data:image/png;base64,@@@@", null],
  ])("reads %s", (_case, url, size) => {
    expect(pngDataUrlSize(url)).toEqual(size);
  });
});
