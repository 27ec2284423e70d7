// Which topic an image OCR result updates, and the titles it gets.

import { describe, expect, it } from "vitest";
import { findOcrTarget, ocrDraftTitle, regionBoxLabel, shortenTitle } from "./imageOcr";

const topic = (id: string, locator: string | null, title = id) => ({ id, title, locator });

describe("OCR target", () => {
  const extracts = [
    topic("plain", '{"kind":"image-region","x":0.1,"y":0.1,"w":0.2,"h":0.2}'),
    topic("outside", '{"kind":"image-region","x":-1,"y":0.5,"w":1.2,"h":2}'),
    topic("whole", '{"kind":"image-ocr","ocr":{"provider":"openrouter"}}'),
    topic("none", null),
  ];

  it.each([
    ["image", null, "whole"],
    ["region", { kind: "image-region" as const, x: 0.1, y: 0.1, w: 0.2, h: 0.2 }, "plain"],
    // a stored locator outside 0..1 is compared as clamped
    ["region", { kind: "image-region" as const, x: 0, y: 0.5, w: 0.2, h: 0.5 }, "outside"],
    ["region", { kind: "image-region" as const, x: 0.1, y: 0.1, w: 0.2, h: 0.21 }, null],
  ] as const)("%s %j -> %s", (mode, region, id) => {
    expect(findOcrTarget(extracts, mode, region)?.id ?? null).toBe(id);
  });
});

describe("titles", () => {
  const long = "x".repeat(80);
  it.each([
    [{ resultTitle: " Found ", existingTitle: "Old" }, "Found"],
    [{ resultTitle: "", existingTitle: "Old" }, "Old"],
    [{ mode: "image" as const, sourceTitle: "" }, "Image OCR"],
    [{ mode: "image" as const, sourceTitle: long }, `${"x".repeat(67)}...`],
    [{ mode: "region" as const, regionNumber: 3 }, "Image region OCR 3"],
  ])("%j -> %s", (args, title) => {
    expect(ocrDraftTitle({ mode: "region", sourceTitle: "S", regionNumber: 1, ...args })).toBe(
      title,
    );
  });

  it("cuts region labels at 70 characters and names empty ones", () => {
    expect(shortenTitle(long)).toHaveLength(70);
    expect(regionBoxLabel("  ")).toBe("Image region");
  });
});
