// The AI card check's request and the reading of its answer: a fixed rubric,
// at most three issues and three repairs, and a plain fallback when the
// model does not answer in the requested shape.

import { stripCodeFence } from "./openRouterText";

export type CardVerdict = "good" | "needs_attention" | "likely_weak";
export type IssueSeverity = "info" | "warning" | "problem";

export interface CardQualityIssue {
  id: string;
  severity: IssueSeverity;
  title: string;
  detail: string;
}

export interface CardQualityResult {
  overall: CardVerdict;
  score: number;
  issues: CardQualityIssue[];
  suggested_repairs: string[];
  should_split: boolean;
  why_it_matters: string;
}

const SYSTEM_PROMPT =
  "You are a flashcard quality coach for spaced repetition and incremental reading. Apply the same fixed rubric every time and do not invent new critique dimensions. Your goal is minimum useful coaching, not perfect cards. Only report high-confidence issues that materially hurt recall. If a card is basically usable, mark it good or needs_attention with at most one small repair. Prioritize, in order: one clear recall target, an unambiguous answer, enough context to answer without the source, active recall over recognition, and cloze/media cues only when relevant. Also catch obvious typos or grammar errors that make the prompt or answer sound wrong, but report them as one small repair only when the fix is direct. Do not nitpick style, demand extra background, or suggest splitting unless the prompt clearly tests multiple independent facts or steps. Do not write full replacement cards. Be concise and consistent.";

function userText(card: object): string {
  return JSON.stringify(
    {
      task: "Critique this user-created flashcard using the fixed minimum-friction rubric. Do not write a full replacement card.",
      rubric_version: "card-quality-v2-minimum-friction",
      issue_ids: [
        "not-atomic",
        "answer-ambiguous",
        "context-missing",
        "recognition-over-recall",
        "cloze-too-broad",
        "media-cue-missing",
        "missing-answer",
        "too-much-text",
        "wording-error",
      ],
      decision_rules: [
        "Use at most 3 issues and at most 3 repair suggestions.",
        "Only include issues that materially hurt review quality.",
        "If the card is usable, prefer a high score and one small repair or no repairs.",
        "Flag wording-error when there is an obvious typo or grammar mistake with a direct fix, such as 'What does X refers to?' -> 'What does X refer to?'.",
        "Set should_split true only when the prompt clearly tests multiple independent facts or steps.",
        "Repairs should be small edits or rewrite patterns, not complete generated cards.",
      ],
      card,
    },
    null,
    2,
  );
}

const RESULT_SCHEMA = {
  type: "object",
  properties: {
    overall: { type: "string", enum: ["good", "needs_attention", "likely_weak"] },
    score: { type: "number", minimum: 0, maximum: 100 },
    issues: {
      type: "array",
      maxItems: 3,
      items: {
        type: "object",
        properties: {
          id: { type: "string" },
          severity: { type: "string", enum: ["info", "warning", "problem"] },
          title: { type: "string" },
          detail: { type: "string" },
        },
        required: ["id", "severity", "title", "detail"],
        additionalProperties: false,
      },
    },
    suggested_repairs: { type: "array", maxItems: 3, items: { type: "string" } },
    should_split: { type: "boolean" },
    why_it_matters: { type: "string" },
  },
  required: ["overall", "score", "issues", "suggested_repairs", "should_split", "why_it_matters"],
  additionalProperties: false,
};

export function cardQualityRequestBody(model: string, card: object) {
  return {
    model,
    temperature: 0,
    max_tokens: 700,
    response_format: {
      type: "json_schema",
      json_schema: { name: "quorvale_card_quality_result", strict: true, schema: RESULT_SCHEMA },
    },
    messages: [
      { role: "system", content: SYSTEM_PROMPT },
      { role: "user", content: userText(card) },
    ],
  };
}

const SEVERITIES = new Set(["info", "warning", "problem"]);
const VERDICTS = new Set(["good", "needs_attention", "likely_weak"]);
const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

function unstructured(content: string): CardQualityResult {
  return {
    overall: "needs_attention",
    score: 70,
    issues: [
      {
        id: "ai-unstructured",
        severity: "warning",
        title: "AI response was not structured",
        detail: content.slice(0, 220),
      },
    ],
    suggested_repairs: ["Try the AI check again, or use this feedback as a rough note only."],
    should_split: false,
    why_it_matters: "Structured feedback keeps the checker advisory and easy to scan.",
  };
}

export function normalizeCardQuality(content: string): CardQualityResult {
  let parsed: Record<string, unknown>;
  try {
    const value: unknown = JSON.parse(stripCodeFence(content));
    if (value === null || typeof value !== "object" || Array.isArray(value)) {
      return unstructured(content);
    }
    parsed = value as Record<string, unknown>;
  } catch {
    return unstructured(content);
  }
  const rawIssues = Array.isArray(parsed.issues) ? parsed.issues : [];
  const issues: CardQualityIssue[] = rawIssues
    .filter(
      (i): i is Record<string, unknown> =>
        i !== null && typeof i === "object" && (text(i.title) !== "" || text(i.detail) !== ""),
    )
    .slice(0, 3)
    .map((i, n) => ({
      id: text(i.id) || `ai-${n + 1}`,
      severity: (SEVERITIES.has(text(i.severity)) ? text(i.severity) : "warning") as IssueSeverity,
      title: text(i.title) || "Card quality issue",
      detail: text(i.detail),
    }));
  const score =
    typeof parsed.score === "number" && Number.isFinite(parsed.score)
      ? Math.min(100, Math.max(0, Math.round(parsed.score)))
      : 70;
  const given = text(parsed.overall);
  const overall: CardVerdict = VERDICTS.has(given)
    ? (given as CardVerdict)
    : score >= 85
      ? "good"
      : score >= 60
        ? "needs_attention"
        : "likely_weak";
  const repairs = Array.isArray(parsed.suggested_repairs)
    ? parsed.suggested_repairs
        .map(text)
        .filter((r) => r !== "")
        .slice(0, 3)
    : [];
  return {
    overall,
    score,
    issues,
    suggested_repairs: repairs,
    should_split: parsed.should_split === true,
    why_it_matters: text(parsed.why_it_matters) || "Better card shape makes reviews more reliable.",
  };
}
