// OpenRouter's vision models as the settings show them: read from the model
// and zero-data-retention lists, estimated per OCR call, grouped, priced and
// badged. Prices are US dollars per token, per request or per image.

export interface ModelPricing {
  prompt?: string;
  completion?: string;
  request?: string;
  image?: string;
  webSearch?: string;
  internalReasoning?: string;
  inputCacheRead?: string;
  inputCacheWrite?: string;
}

export interface ModelPrivacy {
  openRouterPromptRetention: "opt-in";
  zdrAvailable: boolean;
  zdrEndpointCount: number;
  providerNames: string[];
}

export interface VisionModel {
  id: string;
  name: string;
  canonicalSlug?: string;
  description?: string;
  contextLength?: number;
  pricing?: ModelPricing;
  pricingImage?: string;
  privacy?: ModelPrivacy;
}

export type ModelGroup = "cheap" | "balanced" | "best" | "math" | "favorites";

export const MODEL_GROUPS: ReadonlyArray<{ id: ModelGroup; label: string }> = [
  { id: "cheap", label: "Cheap" },
  { id: "balanced", label: "Balanced" },
  { id: "best", label: "Best" },
  { id: "math", label: "Math/Textbook" },
  { id: "favorites", label: "Favorites" },
];

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => v !== null && typeof v === "object" && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const listOf = (answer: unknown): unknown[] =>
  isRec(answer) && Array.isArray(answer.data) ? answer.data : [];

const PRICING_FIELDS: ReadonlyArray<[keyof ModelPricing, string]> = [
  ["prompt", "prompt"],
  ["completion", "completion"],
  ["request", "request"],
  ["image", "image"],
  ["webSearch", "web_search"],
  ["internalReasoning", "internal_reasoning"],
  ["inputCacheRead", "input_cache_read"],
  ["inputCacheWrite", "input_cache_write"],
];

export function visionModelsFrom(answer: unknown, limit: number): VisionModel[] {
  const out: VisionModel[] = [];
  for (const entry of listOf(answer)) {
    if (!isRec(entry) || !str(entry.id)) continue;
    const arch = isRec(entry.architecture) ? entry.architecture : {};
    const inputs = Array.isArray(arch.input_modalities) ? arch.input_modalities : [];
    const outputs = Array.isArray(arch.output_modalities) ? arch.output_modalities : [];
    if (!inputs.includes("image") || !outputs.includes("text")) continue;
    const model: VisionModel = { id: str(entry.id), name: str(entry.name) || str(entry.id) };
    if (str(entry.canonical_slug)) model.canonicalSlug = str(entry.canonical_slug);
    if (str(entry.description)) model.description = str(entry.description);
    const top = isRec(entry.top_provider) ? entry.top_provider : {};
    const context =
      typeof entry.context_length === "number" ? entry.context_length : top.context_length;
    if (typeof context === "number" && Number.isFinite(context)) model.contextLength = context;
    if (isRec(entry.pricing)) {
      const pricing: ModelPricing = {};
      for (const [key, wire] of PRICING_FIELDS) {
        const value = entry.pricing[wire];
        const textValue = typeof value === "number" ? String(value) : str(value);
        if (textValue.trim()) pricing[key] = textValue.trim();
      }
      if (Object.keys(pricing).length > 0) model.pricing = pricing;
      if (pricing.image) model.pricingImage = pricing.image;
    }
    out.push(model);
  }
  return out.slice(0, Math.max(1, limit));
}

export function zdrEndpointsFrom(
  answer: unknown,
  limit: number,
): Array<{ modelId: string; providerName: string }> {
  const out: Array<{ modelId: string; providerName: string }> = [];
  for (const entry of listOf(answer)) {
    if (!isRec(entry) || !str(entry.model_id)) continue;
    out.push({ modelId: str(entry.model_id), providerName: str(entry.provider_name) });
  }
  return out.slice(0, Math.max(1, limit));
}

export function attachModelPrivacy(
  models: readonly VisionModel[],
  endpoints: ReadonlyArray<{ modelId: string; providerName: string }>,
): VisionModel[] {
  return models.map((model) => {
    const mine = endpoints.filter(
      (e) => e.modelId === model.id || (model.canonicalSlug && e.modelId === model.canonicalSlug),
    );
    const names = [...new Set(mine.map((e) => e.providerName).filter((n) => n))].sort();
    return {
      ...model,
      privacy: {
        openRouterPromptRetention: "opt-in",
        zdrAvailable: mine.length > 0,
        zdrEndpointCount: mine.length,
        providerNames: names.slice(0, 3),
      },
    };
  });
}

// ---- prices and estimates

function price(text: string | undefined): number | null {
  if (text === undefined || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

interface Prices {
  prompt: number | null;
  completion: number | null;
  request: number | null;
  image: number | null;
}

function pricesOf(model: VisionModel): Prices {
  const p = model.pricing ?? {};
  return {
    prompt: price(p.prompt),
    completion: price(p.completion),
    request: price(p.request),
    image: price(p.image ?? model.pricingImage),
  };
}

/** Dollars per OCR call: request + image + 1,500 prompt and 2,500 completion tokens; null without prices. */
export function ocrCallEstimate(model: VisionModel): number | null {
  const p = pricesOf(model);
  if (p.prompt === null && p.completion === null && p.request === null && p.image === null) {
    return null;
  }
  return (p.request ?? 0) + (p.image ?? 0) + (p.prompt ?? 0) * 1500 + (p.completion ?? 0) * 2500;
}

const atMost = (value: number | null, limit: number) => value === null || value <= limit;
const perMillion = (value: number | null) => (value === null ? null : value * 1_000_000);

function isCheap(model: VisionModel): boolean {
  const estimate = ocrCallEstimate(model);
  if (estimate !== null && estimate <= 0.006) return true;
  const p = pricesOf(model);
  return (
    atMost(perMillion(p.prompt), 1) && atMost(perMillion(p.completion), 5) && atMost(p.image, 0.005)
  );
}

function isBalanced(model: VisionModel): boolean {
  const estimate = ocrCallEstimate(model);
  if (estimate !== null && estimate <= 0.03) return true;
  const p = pricesOf(model);
  return (
    atMost(perMillion(p.prompt), 5) && atMost(perMillion(p.completion), 20) && atMost(p.image, 0.02)
  );
}

const haystack = (model: VisionModel) =>
  `${model.id} ${model.name} ${model.description ?? ""}`.toLowerCase();
const holdsAny = (text: string, words: readonly string[]) => words.some((w) => text.includes(w));

export function modelNameScore(model: VisionModel): number {
  const text = haystack(model);
  let score = 0;
  if (holdsAny(text, ["gpt-5", "gpt-latest", "gpt-chat-latest"])) score += 3;
  if (
    holdsAny(text, [
      "gpt-4.1",
      "gpt-4o",
      "o3",
      "o4",
      "claude",
      "gemini",
      "qwen-vl",
      "qwen2.5-vl",
      "pixtral",
    ])
  )
    score += 2;
  if (holdsAny(text, ["pro", "opus", "sonnet", "reasoning", "thinking", "max"])) score += 2;
  if (holdsAny(text, ["flash", "mini", "nano", "lite", "haiku", "8b", "7b"])) score -= 1;
  if (holdsAny(text, ["free", "auto"])) score -= 1;
  return score;
}

const MATH_WORDS = [
  "gemini",
  "claude",
  "gpt-4",
  "gpt-5",
  "o3",
  "o4",
  "qwen-vl",
  "qwen2.5-vl",
  "pixtral",
  "math",
  "textbook",
];

export function modelGroupTags(model: VisionModel): ModelGroup[] {
  const tags: ModelGroup[] = [];
  if (isCheap(model)) tags.push("cheap");
  if (isBalanced(model)) tags.push("balanced");
  if (modelNameScore(model) >= 3) tags.push("best");
  if (holdsAny(haystack(model), MATH_WORDS)) tags.push("math");
  return tags;
}

// Judged by the parts of the id and name, not by substrings: "gemini" holds
// "mini", and a substring test would call every Gemini Pro cheap.
const COSTLY_PARTS = [["opus"], ["pro"], ["max"], ["gpt", "5"], ["o3"], ["o4"], ["grok", "4"]];
const CHEAP_PARTS = [["flash"], ["mini"], ["nano"], ["lite"], ["free"]];

function modelNameParts(name: string): string[] {
  return name
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter((part) => part !== "");
}

/** True when `sequence` appears as consecutive parts. */
function holdsParts(parts: readonly string[], sequences: readonly (readonly string[])[]): boolean {
  return sequences.some((seq) =>
    parts.some((_, start) => seq.every((word, k) => parts[start + k] === word)),
  );
}

export function isCostlyModel(model: VisionModel | string): boolean {
  const parts = modelNameParts(typeof model === "string" ? model : `${model.id} ${model.name}`);
  if (typeof model !== "string") {
    const estimate = ocrCallEstimate(model);
    if (estimate !== null && estimate >= 0.05) return true;
  }
  return holdsParts(parts, COSTLY_PARTS) && !holdsParts(parts, CHEAP_PARTS);
}

function byEstimateThenName(a: VisionModel, b: VisionModel): number {
  const ea = ocrCallEstimate(a);
  const eb = ocrCallEstimate(b);
  if (ea !== eb) {
    if (ea === null) return 1;
    if (eb === null) return -1;
    return ea - eb;
  }
  return a.name.localeCompare(b.name);
}

export function filterModelsByGroup(
  models: readonly VisionModel[],
  group: ModelGroup,
  favourites: readonly string[],
): VisionModel[] {
  if (group === "favorites") return models.filter((m) => favourites.includes(m.id));
  const kept = models.filter((m) => modelGroupTags(m).includes(group));
  if (group === "cheap" || group === "balanced") return kept.sort(byEstimateThenName);
  return kept.sort((a, b) => modelNameScore(b) - modelNameScore(a) || byEstimateThenName(a, b));
}

// ---- labels

function dollars(value: number, maxDecimals: number): string {
  if (value === 0) return "$0";
  let digits = maxDecimals;
  if (value >= 100) digits = 0;
  else if (value >= 10) digits = 1;
  else if (value >= 1) digits = 2;
  let text = value.toFixed(digits);
  if (value < 1 && text.includes(".")) text = text.replace(/0+$/, "").replace(/\.$/, "");
  return `$${text}`;
}

export function modelPriceLabel(model: VisionModel): string {
  const p = pricesOf(model);
  if (p.prompt === null && p.completion === null && p.request === null && p.image === null) {
    return "Price unknown";
  }
  const parts: string[] = [];
  if (p.prompt !== null) parts.push(`In ${dollars(p.prompt * 1_000_000, 3)}/M`);
  if (p.completion !== null) parts.push(`Out ${dollars(p.completion * 1_000_000, 3)}/M`);
  if (p.image !== null) parts.push(`Img ${dollars(p.image, 5)}`);
  if (p.request !== null && p.request > 0) parts.push(`Req ${dollars(p.request, 5)}`);
  const allZero = [p.prompt, p.completion, p.request, p.image].every((v) => v === null || v === 0);
  return parts.length === 0 || allZero ? "Free" : parts.join(" / ");
}

export function modelPrivacyBadge(model: VisionModel): string {
  if (!model.privacy) return "Privacy unknown";
  return model.privacy.zdrAvailable ? "ZDR available" : "Provider policy varies";
}

const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;

export function modelPrivacyDetail(model: VisionModel): string {
  const base = "OpenRouter prompt/response retention is opt-in; request metadata is still stored.";
  const privacy = model.privacy;
  if (!privacy) return `${base} Provider endpoint privacy was not loaded.`;
  if (privacy.zdrEndpointCount === 0) {
    return `${base} No zero-data-retention endpoint was found in OpenRouter's current ZDR list for this model.`;
  }
  let text = `${base} ${privacy.zdrEndpointCount} zero-data-retention ${plural(privacy.zdrEndpointCount, "endpoint")} found.`;
  if (privacy.providerNames.length > 0) {
    text += ` Known ZDR ${plural(privacy.providerNames.length, "provider")}: ${privacy.providerNames.join(", ")}.`;
  }
  return text;
}

const KNOWN_NAMES: Record<string, string> = {
  "google/gemini-2.5-flash": "Gemini 2.5 Flash",
  "google/gemini-3-flash-preview": "Gemini 3 Flash Preview",
  "google/gemini-3.1-flash-lite": "Gemini 3.1 Flash Lite",
  "google/gemini-3.5-flash": "Gemini 3.5 Flash",
  "google/gemini-2.5-pro": "Gemini 2.5 Pro",
  "openai/gpt-5.5": "GPT-5.5",
  "openrouter/auto": "OpenRouter Auto",
};

const UPPER_WORDS = new Set(["ai", "api", "ocr", "vl"]);

export function modelDisplayName(id: string): string {
  const trimmed = id.trim();
  if (!trimmed) return "Default model";
  const known = KNOWN_NAMES[trimmed];
  if (known) return known;
  const last = trimmed.split("/").pop() ?? trimmed;
  return last
    .split(/[-_\s]+/)
    .filter((w) => w !== "")
    .map((w) => {
      const lower = w.toLowerCase();
      if (UPPER_WORDS.has(lower)) return lower.toUpperCase();
      if (lower === "gpt") return "GPT";
      return w.charAt(0).toUpperCase() + w.slice(1);
    })
    .join(" ");
}

export interface CostWarning {
  message: string;
  requiresConfirmation: boolean;
}

export function ocrCostWarnings(args: {
  model: string | VisionModel;
  scope: "image" | "region";
  isStrongerRerun: boolean;
}): CostWarning[] {
  const warnings: CostWarning[] = [];
  if (args.scope === "image") {
    warnings.push({
      message: "Full-image OCR may use more OpenRouter credits than a selected region.",
      requiresConfirmation: false,
    });
  }
  if (args.isStrongerRerun || isCostlyModel(args.model)) {
    warnings.push({
      message: "The selected stronger OCR model may cost more than cheap vision models.",
      requiresConfirmation: true,
    });
  }
  return warnings;
}
