// Matching a note's cards to the cards made from it before, schedule-safe:
// an existing card is reused only when exactly one row fits; anything
// doubtful makes a new card and marks the old ones.

import type { ObsidianCardCandidate } from "./cards";
import type { ObsidianCardRow } from "./noteRows";

export interface CardMatchDecision {
  action: "reuse" | "ambiguous" | "create";
  existingId?: string;
  existingIds?: string[];
  localKey: string;
  reason: string;
}

export function decideCardMatch(
  pool: readonly ObsidianCardRow[],
  candidate: ObsidianCardCandidate,
): CardMatchDecision {
  const slug = candidate.heading?.slug ?? null;
  const localKey = candidate.localKey;
  const sameSection = (row: ObsidianCardRow) =>
    row.kind === candidate.kind &&
    (row.heading_slug ?? null) === slug &&
    row.section_ordinal === candidate.sectionOrdinal;
  const exact = pool.filter(
    (row) => sameSection(row) && row.content_hash === candidate.contentHash,
  );
  if (exact.length === 1)
    return {
      action: "reuse",
      existingId: exact[0]?.id,
      localKey,
      reason: "exact content and section match",
    };
  if (exact.length > 1)
    return {
      action: "ambiguous",
      existingIds: exact.map((r) => r.id),
      localKey,
      reason: "multiple existing cards have the same content in this section",
    };
  const stable = pool.filter(
    (row) =>
      sameSection(row) &&
      row.ordinal === candidate.ordinal &&
      row.front_hash === candidate.frontHash &&
      row.back_hash === candidate.backHash,
  );
  if (stable.length === 1)
    return {
      action: "reuse",
      existingId: stable[0]?.id,
      localKey,
      reason: "stable ordinal, section, and field hashes",
    };
  if (stable.length > 1)
    return {
      action: "ambiguous",
      existingIds: stable.map((r) => r.id),
      localKey,
      reason: "multiple existing cards share this stable position",
    };
  return { action: "create", localKey, reason: "no deterministic schedule-safe match" };
}

/** Decides the candidates in order; a reused row leaves the pool at once. */
export function matchCardsToExisting(
  pool: readonly ObsidianCardRow[],
  candidates: readonly ObsidianCardCandidate[],
): CardMatchDecision[] {
  let left = [...pool];
  return candidates.map((candidate) => {
    const decision = decideCardMatch(left, candidate);
    if (decision.action === "reuse") left = left.filter((row) => row.id !== decision.existingId);
    return decision;
  });
}
