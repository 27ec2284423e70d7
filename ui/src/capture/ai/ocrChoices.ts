// The OCR choices kept on this device: the model, the quality tier and its
// model overrides, favourite models and the one-time consent; and the fixed
// tiers and prompt presets they pick from.

import { readDeviceValue, removeDeviceValue, writeDeviceValue } from "./deviceStore";

export const DEFAULT_OCR_MODEL = "google/gemini-2.5-flash";

const MODEL_KEY = "quorvale_openrouter_ocr_model_v1";
const QUALITY_KEY = "quorvale_openrouter_ocr_quality_v1";
const QUALITY_MODELS_KEY = "quorvale_openrouter_ocr_quality_models_v1";
const FAVORITES_KEY = "quorvale_openrouter_ocr_favorites_v1";
const PRIVACY_ACK_KEY = "quorvale_ocr_privacy_ack_v1";

export type OcrTierId = "fast" | "balanced" | "accurate";

export interface OcrTier {
  id: OcrTierId;
  label: string;
  description: string;
  model: string;
}

export const BUILT_IN_OCR_TIERS: readonly OcrTier[] = [
  {
    id: "fast",
    label: "Recommended",
    description: "Gemini Flash default for most OCR",
    model: "google/gemini-2.5-flash",
  },
  {
    id: "balanced",
    label: "Step up",
    description: "Newer Flash model with a modest cost increase",
    model: "google/gemini-3-flash-preview",
  },
  {
    id: "accurate",
    label: "Premium Gemini",
    description: "Highest-cost built-in Gemini OCR fallback",
    model: "google/gemini-3.5-flash",
  },
];

export type TierOverrides = Partial<Record<OcrTierId, string>>;

/** The tiers with the learner's model in place of each overridden one. */
export function ocrTiers(overrides: TierOverrides = {}): OcrTier[] {
  return BUILT_IN_OCR_TIERS.map((tier) => ({
    ...tier,
    model: overrides[tier.id]?.trim() || tier.model,
  }));
}

export function ocrModelOrDefault(model: string | null | undefined): string {
  return model?.trim() || DEFAULT_OCR_MODEL;
}

/**
 * The next tier's model after the current one (the balanced tier's when the
 * current model is in no tier) and the accurate tier's model as an
 * alternate; repeats of the current model (or of next) are dropped.
 */
export function nextStrongerModel(
  current: string,
  overrides: TierOverrides = {},
): { next: string | null; alternate: string | null } {
  const tiers = ocrTiers(overrides);
  const model = ocrModelOrDefault(current);
  const at = tiers.findIndex((t) => t.model === model);
  const balanced = tiers.find((t) => t.id === "balanced")?.model ?? null;
  let next = at < 0 ? balanced : (tiers[at + 1]?.model ?? null);
  let alternate = tiers.find((t) => t.id === "accurate")?.model ?? null;
  if (next === model) next = null;
  if (alternate === model || alternate === next) alternate = null;
  return { next, alternate };
}

// ---- stored choices

export function storedOcrModel(): string {
  return ocrModelOrDefault(readDeviceValue(MODEL_KEY));
}

export function saveOcrModel(model: string): void {
  writeDeviceValue(MODEL_KEY, ocrModelOrDefault(model));
}

export function storedQualityTier(): OcrTierId {
  const id = readDeviceValue(QUALITY_KEY);
  return id === "balanced" || id === "accurate" ? id : "fast";
}

export function saveQualityTier(id: OcrTierId): void {
  writeDeviceValue(QUALITY_KEY, id);
}

export function storedTierOverrides(): TierOverrides {
  try {
    const parsed: unknown = JSON.parse(readDeviceValue(QUALITY_MODELS_KEY) || "{}");
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    const out: TierOverrides = {};
    for (const tier of BUILT_IN_OCR_TIERS) {
      const value = (parsed as Record<string, unknown>)[tier.id];
      if (typeof value === "string" && value.trim()) out[tier.id] = value.trim();
    }
    return out;
  } catch {
    return {};
  }
}

/** Keeps only the tiers whose model differs from the built-in one; removes the key when none. */
export function saveTierOverrides(overrides: TierOverrides): void {
  const kept: TierOverrides = {};
  for (const tier of BUILT_IN_OCR_TIERS) {
    const model = overrides[tier.id]?.trim();
    if (model && model !== tier.model) kept[tier.id] = model;
  }
  if (Object.keys(kept).length === 0) removeDeviceValue(QUALITY_MODELS_KEY);
  else writeDeviceValue(QUALITY_MODELS_KEY, JSON.stringify(kept));
}

export function storedFavorites(): string[] {
  try {
    const parsed: unknown = JSON.parse(readDeviceValue(FAVORITES_KEY) || "[]");
    return Array.isArray(parsed) ? uniqueTrimmed(parsed) : [];
  } catch {
    return [];
  }
}

export function saveFavorites(ids: readonly unknown[]): void {
  const list = uniqueTrimmed(ids);
  if (list.length === 0) removeDeviceValue(FAVORITES_KEY);
  else writeDeviceValue(FAVORITES_KEY, JSON.stringify(list));
}

function uniqueTrimmed(values: readonly unknown[]): string[] {
  const out: string[] = [];
  for (const v of values) {
    const t = typeof v === "string" ? v.trim() : "";
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

export function ocrConsentGiven(): boolean {
  return readDeviceValue(PRIVACY_ACK_KEY) === "1";
}

export function recordOcrConsent(): void {
  writeDeviceValue(PRIVACY_ACK_KEY, "1");
}

export function ocrConsentQuestion(model: string): string {
  return `OCR sends the selected image or region to OpenRouter using your API key and model ${model}. Your OpenRouter account may be charged, and OpenRouter may route the image to the selected model provider. Continue?`;
}

// ---- prompt presets

export type OcrPromptPresetId =
  "general" | "math-textbook" | "tables" | "strict-transcript" | "flashcard-friendly";

export interface OcrPromptPreset {
  id: OcrPromptPresetId;
  label: string;
  hint: string;
  lines: readonly string[];
}

const BASE_PROMPT_LINES = [
  "Transcribe all readable text in this image.",
  "Return user-editable Markdown that preserves visible structure when clear.",
  "Do not invent missing text, formatting, or math; add uncertainty notes to warnings.",
  "Return only strict JSON with title, text, language, and warnings.",
  "Do not return HTML.",
];

export const OCR_PROMPT_PRESETS: readonly OcrPromptPreset[] = [
  {
    id: "general",
    label: "General text",
    hint: "Balanced Markdown OCR",
    lines: [
      "Use Markdown headings, lists, tables, bold, and italics where they are visibly present.",
      "Preserve math and problem notation as LaTeX when possible, using $...$ for inline math and $$...$$ for display equations.",
      "Keep question numbers, answer choices, variables, subscripts, superscripts, fractions, roots, and symbols as accurately as possible.",
      "Preserve line breaks where they help study or problem-solving.",
    ],
  },
  {
    id: "math-textbook",
    label: "Math/textbook",
    hint: "Preserve notation and problem structure",
    lines: [
      "Treat this as textbook or problem-set OCR.",
      "Preserve equations, variables, subscripts, superscripts, fractions, roots, matrices, diagrams labels, and answer choices exactly when visible.",
      "Use LaTeX with $...$ for inline math and $$...$$ for display equations.",
      "Keep theorem, definition, example, proof, exercise, and solution labels when present.",
      "Do not simplify, solve, or rephrase math.",
    ],
  },
  {
    id: "tables",
    label: "Tables",
    hint: "Favor Markdown tables",
    lines: [
      "Prioritize table structure.",
      "Use Markdown tables for visible rows and columns when possible.",
      "Preserve column headings, row labels, units, footnotes, blank cells, and alignment-sensitive values.",
      "If a table is too irregular for Markdown, use a compact list that keeps row and column relationships explicit.",
    ],
  },
  {
    id: "strict-transcript",
    label: "Strict transcript",
    hint: "No cleanup or paraphrase",
    lines: [
      "Produce a strict transcript of visible text only.",
      "Preserve original spelling, capitalization, punctuation, line breaks, labels, numbering, and reading order.",
      "Do not normalize wording, infer missing words, summarize, or reorganize content.",
      "Use warnings for illegible, cropped, or ambiguous text.",
    ],
  },
  {
    id: "flashcard-friendly",
    label: "Flashcard-friendly",
    hint: "Study-ready bullets and definitions",
    lines: [
      "Make the result easy to convert into extracts and flashcards without adding facts.",
      "Use concise Markdown headings and bullets for definitions, claims, examples, steps, and question-answer structure when visible.",
      "Preserve exact terminology and formulas; do not paraphrase unless layout recovery requires it.",
      "Keep cloze-worthy terms, dates, numbers, names, and equations intact.",
    ],
  },
];

/** The base lines, the preset's lines (general when unknown) and an optional extra instruction. */
export function ocrPrompt(presetId: string, extra = ""): string {
  const preset = OCR_PROMPT_PRESETS.find((p) => p.id === presetId) ?? OCR_PROMPT_PRESETS[0];
  const lines = [...BASE_PROMPT_LINES, ...(preset?.lines ?? [])];
  if (extra.trim()) lines.push(extra.trim());
  return lines.join(" ");
}
