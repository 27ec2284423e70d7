// Small rules of the card views: how choice options are marked, the verdict
// on a typed answer, the source label from a card's locator, and which cards
// the card editor can rewrite.

import { parseFieldRecord, typedAnswerMatches } from "../../capture/editor/cardFields";

/** Occlusion cards are rewritten in the occlusion editor, never in the card editor. */
export function cardEditorCanRewrite(fields: string): boolean {
  return parseFieldRecord(fields).kind !== "occlusion";
}

/** Per option after the reveal: "correct" for the right one, "incorrect" for a wrong selection. */
export function choiceMarks(
  count: number,
  correctIndex: number | null,
  selected: number | null,
  revealed: boolean,
): ("correct" | "incorrect" | null)[] {
  return Array.from({ length: count }, (_, i) => {
    if (!revealed) return null;
    if (correctIndex !== null && i === correctIndex) return "correct";
    if (i === selected) return "incorrect";
    return null;
  });
}

export function typedVerdict(
  typed: string,
  answer: string,
  accepted: readonly string[],
): { matched: boolean; alsoAccepted: string | null } {
  const others = accepted.filter((a) => a.trim() !== "");
  return {
    matched: typedAnswerMatches(typed, answer, accepted),
    alsoAccepted: others.length > 0 ? `Also accepted: ${others.join(", ")}` : null,
  };
}

function clock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** "source", "source · p. N" or "source · m:ss"; null without a locator. */
export function sourceLabel(locator: string | null): string | null {
  if (!locator) return null;
  let value: unknown;
  try {
    value = JSON.parse(locator);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const l = value as Record<string, unknown>;
  if (typeof l.page === "number" && Number.isFinite(l.page)) return `source · p.${l.page}`;
  if (typeof l.start === "number" && Number.isFinite(l.start)) return `source · ${clock(l.start)}`;
  return "source";
}
