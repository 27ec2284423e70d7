// Requests to the OpenRouter API, made from the page with the learner's key:
// OCR of a picture, the card quality check and the model lists. The key goes
// only to the checked API address (see openRouterBase), redirects are
// refused, every request has a time limit and answers above 16 MiB are not
// read. The key is never logged and never kept here.

import {
  type CardQualityResult,
  cardQualityRequestBody,
  normalizeCardQuality,
} from "./cardQualityCheck";
import { type VisionModel, visionModelsFrom, zdrEndpointsFrom } from "./modelCatalog";
import { ocrModelOrDefault, ocrPrompt } from "./ocrChoices";
import { requestApiBase } from "./openRouterBase";
import { firstChoiceText, stripCodeFence } from "./openRouterText";

export const OCR_TIMEOUT_MS = 120_000;
export const CARD_CHECK_TIMEOUT_MS = 120_000;
export const LIST_TIMEOUT_MS = 30_000;
export const MAX_ANSWER_BYTES = 16 * 1024 * 1024;

export const TIMED_OUT_TEXT = "OpenRouter did not answer in time.";
export const TOO_LARGE_TEXT = "OpenRouter's answer is larger than 16 MiB and was refused.";
export const NOT_JSON_TEXT = "OpenRouter's answer was not readable JSON.";
const NETWORK_TEXT = "Network error while contacting OpenRouter.";

export class OpenRouterApiError extends Error {
  readonly status: number;
  constructor(status: number, message: string) {
    super(message);
    this.name = "OpenRouterApiError";
    this.status = status;
  }
}

/** A request that never got an answer (refused connection, DNS, TLS, a redirect). */
export class OpenRouterNetworkError extends Error {
  constructor() {
    super(NETWORK_TEXT);
    this.name = "OpenRouterNetworkError";
  }
}

export function isAbortError(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

export interface RequestSpec {
  apiKey: string;
  method: "GET" | "POST";
  path: string;
  body?: unknown;
  signal?: AbortSignal;
  timeoutMs: number;
}

function abortError(): Error {
  const error = new Error("The request was aborted.");
  error.name = "AbortError";
  return error;
}

async function readCapped(response: Response): Promise<string> {
  const declared = Number(response.headers.get("content-length"));
  if (Number.isFinite(declared) && declared > MAX_ANSWER_BYTES) {
    await response.body?.cancel().catch(() => undefined);
    throw new Error(TOO_LARGE_TEXT);
  }
  if (!response.body) return "";
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > MAX_ANSWER_BYTES) {
      await reader.cancel().catch(() => undefined);
      throw new Error(TOO_LARGE_TEXT);
    }
    chunks.push(value);
  }
  const all = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.byteLength;
  }
  return new TextDecoder().decode(all);
}

function apiErrorMessage(status: number, text: string): string {
  try {
    const parsed = JSON.parse(text) as { error?: { message?: unknown }; message?: unknown };
    const fromError = parsed?.error?.message;
    if (typeof fromError === "string" && fromError.trim()) return fromError.trim();
    if (typeof parsed?.message === "string" && parsed.message.trim()) return parsed.message.trim();
  } catch {
    // not JSON: the body text itself
  }
  return text.trim() || `OpenRouter request failed (${status})`;
}

/** One request: the parsed JSON answer, or a failure with a clear text. */
export async function openRouterRequest(spec: RequestSpec): Promise<unknown> {
  const url = requestApiBase() + spec.path;
  if (spec.signal?.aborted) throw abortError();
  const controller = new AbortController();
  let timedOut = false;
  const onAbort = () => controller.abort();
  spec.signal?.addEventListener("abort", onAbort, { once: true });
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, spec.timeoutMs);
  const stopped = () => {
    if (timedOut) return new Error(TIMED_OUT_TEXT);
    if (spec.signal?.aborted) return abortError();
    return null;
  };
  try {
    let response: Response;
    try {
      response = await fetch(url, {
        method: spec.method,
        headers: {
          Authorization: `Bearer ${spec.apiKey}`,
          "Content-Type": "application/json",
          "X-Title": "Quorvale",
        },
        body: spec.body === undefined ? undefined : JSON.stringify(spec.body),
        signal: controller.signal,
        redirect: "error",
        credentials: "omit",
        cache: "no-store",
        referrerPolicy: "no-referrer",
      });
    } catch {
      throw stopped() ?? new OpenRouterNetworkError();
    }
    let text: string;
    try {
      text = await readCapped(response);
    } catch (error) {
      throw (
        stopped() ??
        (error instanceof Error && error.message === TOO_LARGE_TEXT
          ? error
          : new OpenRouterNetworkError())
      );
    }
    if (!response.ok)
      throw new OpenRouterApiError(response.status, apiErrorMessage(response.status, text));
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw new Error(NOT_JSON_TEXT);
    }
  } finally {
    clearTimeout(timer);
    spec.signal?.removeEventListener("abort", onAbort);
  }
}

/** The text the learner sees for a failed request. */
export function openRouterErrorMessage(
  error: unknown,
  fallback = "OpenRouter request failed.",
): string {
  if (error instanceof OpenRouterApiError) {
    const s = error.status;
    if (s === 401 || s === 403) return `OpenRouter key was rejected: ${error.message}`;
    if (s === 404) return `OpenRouter model was not found: ${error.message}`;
    if (s === 429) return `OpenRouter rate limit: ${error.message}`;
    if (s >= 500) return `OpenRouter or model provider error: ${error.message}`;
    return `OpenRouter model error: ${error.message}`;
  }
  if (error instanceof OpenRouterNetworkError) return NETWORK_TEXT;
  if (error instanceof Error && error.message) return error.message;
  // The host rejects with its one line of text.
  if (typeof error === "string" && error.trim()) return error;
  return fallback;
}

// ---- answers

export interface OcrResult {
  title?: string;
  text: string;
  language: string | null;
  warnings?: string[];
}

export function parseOcrContent(content: string): OcrResult {
  try {
    const parsed = JSON.parse(stripCodeFence(content)) as Record<string, unknown>;
    const text = typeof parsed?.text === "string" ? parsed.text.trim() : "";
    if (text) {
      const result: OcrResult = { text, language: null };
      if (typeof parsed.title === "string" && parsed.title.trim())
        result.title = parsed.title.trim();
      if (typeof parsed.language === "string" && parsed.language.trim()) {
        result.language = parsed.language.trim();
      }
      if (Array.isArray(parsed.warnings)) {
        const warnings = parsed.warnings
          .filter((w): w is string => typeof w === "string")
          .map((w) => w.trim())
          .filter((w) => w !== "");
        if (warnings.length > 0) result.warnings = warnings;
      }
      return result;
    }
  } catch {
    // not the requested JSON: the whole content is the text
  }
  return { text: content.trim(), language: null };
}

const OCR_SYSTEM_PROMPT =
  "You are an OCR engine for a study app. Return user-editable Markdown only inside the requested JSON, never HTML.";

export function ocrRequestBody(imageDataUrl: string, model: string, prompt: string) {
  return {
    model: ocrModelOrDefault(model),
    temperature: 0,
    max_tokens: 4000,
    response_format: {
      type: "json_schema",
      json_schema: {
        name: "quorvale_ocr_result",
        strict: true,
        schema: {
          type: "object",
          properties: {
            title: { type: "string" },
            text: { type: "string" },
            language: { type: ["string", "null"] },
            warnings: { type: "array", items: { type: "string" } },
          },
          required: ["title", "text", "language", "warnings"],
          additionalProperties: false,
        },
      },
    },
    messages: [
      { role: "system", content: OCR_SYSTEM_PROMPT },
      {
        role: "user",
        content: [
          { type: "text", text: prompt.trim() ? prompt : ocrPrompt("general") },
          { type: "image_url", image_url: { url: imageDataUrl } },
        ],
      },
    ],
  };
}

export async function runOcr(args: {
  apiKey: string;
  imageDataUrl: string;
  model: string;
  prompt: string;
  signal?: AbortSignal;
}): Promise<OcrResult> {
  const answer = await openRouterRequest({
    apiKey: args.apiKey,
    method: "POST",
    path: "/api/v1/chat/completions",
    body: ocrRequestBody(args.imageDataUrl, args.model, args.prompt),
    signal: args.signal,
    timeoutMs: OCR_TIMEOUT_MS,
  });
  return parseOcrContent(firstChoiceText(answer));
}

export async function checkCardQuality(args: {
  apiKey: string;
  model: string;
  card: object;
  signal?: AbortSignal;
}): Promise<CardQualityResult> {
  const answer = await openRouterRequest({
    apiKey: args.apiKey,
    method: "POST",
    path: "/api/v1/chat/completions",
    body: cardQualityRequestBody(ocrModelOrDefault(args.model), args.card),
    signal: args.signal,
    timeoutMs: CARD_CHECK_TIMEOUT_MS,
  });
  return normalizeCardQuality(firstChoiceText(answer));
}

const MODELS_PATH =
  "/api/v1/models?input_modalities=text,image&output_modalities=text&sort=pricing-low-to-high";

export async function listVisionModels(args: {
  apiKey: string;
  signal?: AbortSignal;
  limit?: number;
}): Promise<VisionModel[]> {
  const answer = await openRouterRequest({
    apiKey: args.apiKey,
    method: "GET",
    path: MODELS_PATH,
    signal: args.signal,
    timeoutMs: LIST_TIMEOUT_MS,
  });
  return visionModelsFrom(answer, args.limit ?? 1000);
}

export async function listZdrEndpoints(args: {
  apiKey: string;
  signal?: AbortSignal;
  limit?: number;
}): Promise<Array<{ modelId: string; providerName: string }>> {
  const answer = await openRouterRequest({
    apiKey: args.apiKey,
    method: "GET",
    path: "/api/v1/endpoints/zdr",
    signal: args.signal,
    timeoutMs: LIST_TIMEOUT_MS,
  });
  return zdrEndpointsFrom(answer, args.limit ?? 5000);
}

export async function testOpenRouterKey(args: {
  apiKey: string;
  signal?: AbortSignal;
}): Promise<{ ok: true; modelCount: number }> {
  const models = await listVisionModels({ apiKey: args.apiKey, signal: args.signal, limit: 1 });
  return { ok: true, modelCount: models.length };
}
