// The AI client against a python3 stand-in for the OpenRouter API on
// loopback: what each request carries, how answers and failures read, and
// the limits (address check, redirects, time-outs, answer size).

import { beforeEach, describe, expect, it } from "vitest";
import { useOpenRouterMock } from "../../test/openRouterMock";
import { attachModelPrivacy, modelPrivacyBadge, modelPrivacyDetail } from "./modelCatalog";
import { ocrPrompt } from "./ocrChoices";
import {
  checkCardQuality,
  listVisionModels,
  listZdrEndpoints,
  NOT_JSON_TEXT,
  OpenRouterApiError,
  openRouterErrorMessage,
  openRouterRequest,
  runOcr,
  TIMED_OUT_TEXT,
  TOO_LARGE_TEXT,
} from "./openRouter";
import { checkApiBase, INVALID_API_BASE } from "./openRouterBase";

const mock = useOpenRouterMock();
const KEY = "sk-or-test-key";
const PNG = "data:image/png;base64,iVBORw0KGgo=";
// biome-ignore lint/suspicious/noExplicitAny: request bodies are read field by field
type Body = Record<string, any>;

const completion = (content: unknown) => ({ body: { choices: [{ message: { content } }] } });

async function failureOf(run: () => Promise<unknown>): Promise<unknown> {
  try {
    await run();
  } catch (error) {
    return error;
  }
  throw new Error("expected a failure");
}

describe("OCR request", () => {
  beforeEach(() => mock.reset());

  it("sends the fixed fields with the key only in the Authorization header", async () => {
    const result = await runOcr({ apiKey: KEY, imageDataUrl: PNG, model: "  ", prompt: "" });
    expect(result).toEqual({ title: "Mock page", text: "Recognised text", language: "en" });
    const [request] = await mock.log();
    expect(request?.method).toBe("POST");
    expect(request?.path).toBe("/api/v1/chat/completions");
    expect(request?.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(request?.headers["content-type"]).toBe("application/json");
    expect(request?.headers["x-title"]).toBe("Quorvale");
    const body = request?.body as Body;
    expect(body.model).toBe("google/gemini-2.5-flash");
    expect(body.temperature).toBe(0);
    expect(body.max_tokens).toBe(4000);
    expect(body.response_format.json_schema.name).toBe("quorvale_ocr_result");
    expect(body.response_format.json_schema.strict).toBe(true);
    expect(body.response_format.json_schema.schema.required).toEqual([
      "title",
      "text",
      "language",
      "warnings",
    ]);
    expect(body.response_format.json_schema.schema.additionalProperties).toBe(false);
    expect(body.messages[0]).toEqual({
      role: "system",
      content:
        "You are an OCR engine for a study app. Return user-editable Markdown only inside the requested JSON, never HTML.",
    });
    expect(body.messages[1].content).toEqual([
      { type: "text", text: ocrPrompt("general") },
      { type: "image_url", image_url: { url: PNG } },
    ]);
    expect(JSON.stringify(body)).not.toContain(KEY);
  });

  it.each([
    ["plain text", "Just words\n", { text: "Just words", language: null }],
    [
      "content parts",
      [
        { type: "text", text: '{"title":" T ","text":" a ",' },
        { text: '"language":" ","warnings":[" w ",""]}' },
      ],
      { title: "T", text: "a", language: null, warnings: ["w"] },
    ],
    [
      "JSON with empty text",
      '{"title":"x","text":"  "}',
      { text: '{"title":"x","text":"  "}', language: null },
    ],
  ])("reads %s", async (_name, content, expected) => {
    await mock.queue(completion(content));
    expect(await runOcr({ apiKey: KEY, imageDataUrl: PNG, model: "m", prompt: "p" })).toEqual(
      expected,
    );
  });
});

describe("failures", () => {
  beforeEach(() => mock.reset());

  it.each([
    [401, { error: { message: "No auth" } }, "OpenRouter key was rejected: No auth"],
    [403, { message: "Forbidden key" }, "OpenRouter key was rejected: Forbidden key"],
    [404, { error: { message: "No endpoints" } }, "OpenRouter model was not found: No endpoints"],
    [429, { error: { message: "Slow down" } }, "OpenRouter rate limit: Slow down"],
    [500, {}, "OpenRouter or model provider error: {}"],
    [
      502,
      { error: { message: " " }, message: "Upstream down" },
      "OpenRouter or model provider error: Upstream down",
    ],
    [400, { error: { message: "Bad schema" } }, "OpenRouter model error: Bad schema"],
  ])("status %i reads as its text", async (status, body, text) => {
    await mock.queue({ status, body });
    const error = await failureOf(() =>
      runOcr({ apiKey: KEY, imageDataUrl: PNG, model: "m", prompt: "" }),
    );
    expect(error).toBeInstanceOf(OpenRouterApiError);
    expect(openRouterErrorMessage(error, "OCR failed.")).toBe(text);
  });

  it("an empty error body falls back to the status", async () => {
    await mock.queue({ status: 503, raw: "" });
    const error = await failureOf(() => listVisionModels({ apiKey: KEY }));
    expect(openRouterErrorMessage(error)).toBe(
      "OpenRouter or model provider error: OpenRouter request failed (503)",
    );
  });

  it("a redirect is refused and its target gets nothing", async () => {
    await mock.queue({ status: 302, location: `${mock.base()}/elsewhere` });
    const error = await failureOf(() => listVisionModels({ apiKey: KEY }));
    expect(openRouterErrorMessage(error)).toBe("Network error while contacting OpenRouter.");
    expect((await mock.log()).map((r) => r.path)).not.toContain("/elsewhere");
  });

  it("an answer that is not JSON, or over 16 MiB, is refused", async () => {
    await mock.queue({ raw: "<html>gateway</html>" }, { size: 50 * 1024 * 1024 });
    expect(openRouterErrorMessage(await failureOf(() => listZdrEndpoints({ apiKey: KEY })))).toBe(
      NOT_JSON_TEXT,
    );
    expect(openRouterErrorMessage(await failureOf(() => listZdrEndpoints({ apiKey: KEY })))).toBe(
      TOO_LARGE_TEXT,
    );
  });

  it("a slow answer ends with the time-out text; the caller's abort stays an abort", async () => {
    await mock.queue({ delay: 2 }, { delay: 2 });
    const slow = await failureOf(() =>
      openRouterRequest({ apiKey: KEY, method: "GET", path: "/api/v1/models", timeoutMs: 300 }),
    );
    expect(openRouterErrorMessage(slow)).toBe(TIMED_OUT_TEXT);
    const controller = new AbortController();
    setTimeout(() => controller.abort(), 100);
    const aborted = await failureOf(() =>
      runOcr({ apiKey: KEY, imageDataUrl: PNG, model: "m", prompt: "", signal: controller.signal }),
    );
    expect((aborted as Error).name).toBe("AbortError");
  });

  it("an address that is not allowed sends nothing", async () => {
    localStorage.setItem("quorvale_openrouter_api_base_v1", "http://example.com");
    try {
      const error = await failureOf(() => listVisionModels({ apiKey: KEY }));
      expect(openRouterErrorMessage(error)).toBe(INVALID_API_BASE);
      expect(await mock.log()).toEqual([]);
    } finally {
      localStorage.setItem("quorvale_openrouter_api_base_v1", mock.base());
    }
  });
});

describe("API address check", () => {
  it.each([
    ["https://openrouter.ai", "https://openrouter.ai"],
    ["https://proxy.example:8443/", "https://proxy.example:8443"],
    ["http://127.0.0.1:8080", "http://127.0.0.1:8080"],
    ["http://[::1]:9", "http://[::1]:9"],
    ["http://localhost", "http://localhost"],
    ["http://openrouter.ai", null],
    ["http://127.0.0.2", null],
    ["http://localhost.evil.example", null],
    ["https://user:pw@openrouter.ai", null],
    ["https://openrouter.ai/api", null],
    ["file:///etc/passwd", null],
    ["not a url", null],
  ])("%s", (text, expected) => {
    expect(checkApiBase(text)).toBe(expected);
  });
});

describe("model lists", () => {
  beforeEach(() => mock.reset());

  it("keeps image-to-text models and joins zero-data-retention endpoints by id or slug", async () => {
    const models = await listVisionModels({ apiKey: KEY });
    expect(models.map((m) => m.id)).toEqual(["google/gemini-2.5-flash", "anthropic/claude-opus-4"]);
    const [request] = await mock.log();
    expect(request?.path).toBe(
      "/api/v1/models?input_modalities=text,image&output_modalities=text&sort=pricing-low-to-high",
    );
    const joined = attachModelPrivacy(models, await listZdrEndpoints({ apiKey: KEY }));
    expect(joined.map(modelPrivacyBadge)).toEqual(["ZDR available", "Provider policy varies"]);
    expect(modelPrivacyDetail(joined[0] as never)).toBe(
      "OpenRouter prompt/response retention is opt-in; request metadata is still stored. 2 zero-data-retention endpoints found. Known ZDR providers: Google AI Studio, Google Vertex.",
    );
    expect(await listVisionModels({ apiKey: KEY, limit: 0 })).toHaveLength(1);
  });
});

describe("card check", () => {
  beforeEach(() => mock.reset());

  const card = { kind: "qa", prompt: "What does X refers to?", answer: "Y" };

  it.each([
    [
      "a fenced full answer",
      '```json\n{"overall":"good","score":91.6,"issues":[{"id":"","severity":"odd","title":"","detail":"d"}],"suggested_repairs":[" fix ",""],"should_split":"yes","why_it_matters":""}\n```',
      {
        overall: "good",
        score: 92,
        issues: [{ id: "ai-1", severity: "warning", title: "Card quality issue", detail: "d" }],
        suggested_repairs: ["fix"],
        should_split: false,
        why_it_matters: "Better card shape makes reviews more reliable.",
      },
    ],
    ["a score of 87 without a verdict", '{"score":87}', { overall: "good", score: 87 }],
    ["no score", '{"issues":[]}', { overall: "needs_attention", score: 70 }],
    ["a low score held to 0", '{"score":-5}', { overall: "likely_weak", score: 0 }],
  ])("reads %s", async (_name, content, expected) => {
    await mock.queue(completion(content));
    expect(await checkCardQuality({ apiKey: KEY, model: "m", card })).toMatchObject(expected);
    const [request] = await mock.log();
    const body = request?.body as Body;
    expect(body.max_tokens).toBe(700);
    expect(body.response_format.json_schema.name).toBe("quorvale_card_quality_result");
    expect(JSON.parse(body.messages[1].content).card).toEqual(card);
    expect(body.messages[1].content).toContain(
      '\n  "rubric_version": "card-quality-v2-minimum-friction"',
    );
  });

  it("an unstructured answer becomes one advisory issue", async () => {
    const prose = `This card is fine. ${"x".repeat(300)}`;
    await mock.queue(completion(prose));
    const result = await checkCardQuality({ apiKey: KEY, model: "m", card });
    expect(result.issues).toEqual([
      {
        id: "ai-unstructured",
        severity: "warning",
        title: "AI response was not structured",
        detail: prose.slice(0, 220),
      },
    ]);
    expect(result.suggested_repairs).toEqual([
      "Try the AI check again, or use this feedback as a rough note only.",
    ]);
  });
});
