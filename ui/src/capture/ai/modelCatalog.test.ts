// Model choices: tiers and the next-stronger rule, cost groups, price labels,
// display names and the OCR cost warnings.

import { describe, expect, it } from "vitest";
import {
  filterModelsByGroup,
  isCostlyModel,
  modelDisplayName,
  modelGroupTags,
  modelPriceLabel,
  ocrCostWarnings,
  type VisionModel,
} from "./modelCatalog";
import { nextStrongerModel, ocrPrompt } from "./ocrChoices";
import {
  dropOcrCandidate,
  EMPTY_OCR_STATE,
  type OcrDraft,
  promoteOcrCandidate,
  receiveOcrResult,
} from "./workflow";

const model = (id: string, pricing?: VisionModel["pricing"], name = id): VisionModel => ({
  id,
  name,
  pricing,
});

describe("next stronger model", () => {
  it.each([
    [
      "google/gemini-2.5-flash",
      {},
      { next: "google/gemini-3-flash-preview", alternate: "google/gemini-3.5-flash" },
    ],
    ["google/gemini-3-flash-preview", {}, { next: "google/gemini-3.5-flash", alternate: null }],
    ["google/gemini-3.5-flash", {}, { next: null, alternate: null }],
    [
      "vendor/other",
      {},
      { next: "google/gemini-3-flash-preview", alternate: "google/gemini-3.5-flash" },
    ],
    [
      "vendor/other",
      { balanced: "vendor/other" },
      { next: "google/gemini-3.5-flash", alternate: null },
    ],
  ])("from %s with %j", (current, overrides, expected) => {
    expect(nextStrongerModel(current, overrides)).toEqual(expected);
  });
});

describe("groups and prices", () => {
  const cheap = model("a/flash-lite", { prompt: "0.0000001", completion: "0.0000004", image: "0" });
  const mid = model("b/vl-mid", { prompt: "0.000003", completion: "0.000015", image: "0.01" });
  const dear = model("anthropic/claude-opus-4", {
    prompt: "0.000015",
    completion: "0.000075",
    image: "0.024",
  });
  const unknown = model("c/unpriced");

  it("a model without prices is cheap and balanced; a dear one neither", () => {
    expect(modelGroupTags(unknown)).toEqual(["cheap", "balanced"]);
    expect(modelGroupTags(mid)).toEqual(["balanced"]);
    expect(modelGroupTags(dear)).toEqual(["best", "math"]);
    expect(filterModelsByGroup([unknown, mid, cheap], "balanced", [])).toEqual([
      cheap,
      mid,
      unknown,
    ]);
    expect(filterModelsByGroup([unknown, mid], "favorites", ["b/vl-mid"])).toEqual([mid]);
  });

  it.each([
    [unknown, "Price unknown"],
    [model("z", { prompt: "0", completion: "0" }), "Free"],
    [cheap, "In $0.1/M / Out $0.4/M / Img $0"],
    [dear, "In $15.0/M / Out $75.0/M / Img $0.024"],
    [model("r", { prompt: "0.00012", request: "0.0000123" }), "In $120/M / Req $0.00001"],
  ])("price label %#", (m, label) => {
    expect(modelPriceLabel(m)).toBe(label);
  });

  it.each([
    ["openai/gpt-5", true],
    ["openai/gpt-5.5", true],
    // "gemini" holds "mini": judged by parts, a Gemini Pro is still costly
    ["google/gemini-2.5-pro", true],
    ["google/gemini-3-pro-preview", true],
    ["google/gemini-2.5-flash", false],
    ["openai/gpt-5-mini", false],
    ["openai/o4-mini-high", false],
    ["x-ai/grok-4", true],
    ["anthropic/claude-opus-4.1", true],
    // parts, not substrings: "promptly" holds no "pro", "minimax" no "mini" or "max"
    ["acme/promptly-vl", false],
    ["minimax/minimax-01", false],
    ["meta-llama/llama-4-maverick:free", false],
  ])("costly by name: %s", (id, costly) => {
    expect(isCostlyModel(id)).toBe(costly);
  });

  it("warns about whole images and confirms stronger models", () => {
    expect(
      ocrCostWarnings({
        model: "google/gemini-2.5-flash",
        scope: "region",
        isStrongerRerun: false,
      }),
    ).toEqual([]);
    expect(
      ocrCostWarnings({ model: "openai/gpt-5", scope: "image", isStrongerRerun: false }),
    ).toEqual([
      {
        message: "Full-image OCR may use more OpenRouter credits than a selected region.",
        requiresConfirmation: false,
      },
      {
        message: "The selected stronger OCR model may cost more than cheap vision models.",
        requiresConfirmation: true,
      },
    ]);
  });
});

describe("names and prompts", () => {
  it.each([
    ["google/gemini-3-flash-preview", "Gemini 3 Flash Preview"],
    ["qwen/qwen2.5-vl_72b-instruct", "Qwen2.5 VL 72b Instruct"],
    ["openai/gpt-4o ocr api", "GPT 4o OCR API"],
    ["  ", "Default model"],
  ])("%s reads as %s", (id, name) => {
    expect(modelDisplayName(id)).toBe(name);
  });

  it("joins base, preset and extra lines with single blanks", () => {
    const prompt = ocrPrompt("tables", "  Keep units. ");
    expect(
      prompt.startsWith("Transcribe all readable text in this image. Return user-editable"),
    ).toBe(true);
    expect(prompt).toContain("Do not return HTML. Prioritize table structure.");
    expect(prompt.endsWith("row and column relationships explicit. Keep units.")).toBe(true);
    expect(ocrPrompt("unknown")).toBe(ocrPrompt("general"));
  });
});

describe("draft and candidate", () => {
  const draft = (text: string): OcrDraft => ({
    mode: "image",
    region: null,
    existingTopic: null,
    title: "t",
    text,
    language: null,
    warnings: [],
    model: "m",
    promptPresetId: "general",
    created: 1,
  });

  it("the first result is the draft, a rerun the candidate, which can replace it or go", () => {
    const first = receiveOcrResult(EMPTY_OCR_STATE, draft("one"));
    const second = receiveOcrResult(first, draft("two"));
    expect(second.draft?.text).toBe("one");
    expect(second.candidate?.text).toBe("two");
    expect(promoteOcrCandidate(second)).toEqual({ draft: draft("two"), candidate: null });
    expect(dropOcrCandidate(second)).toEqual({ draft: draft("one"), candidate: null });
  });
});
