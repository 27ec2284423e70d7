// What the Decks area shows and accepts: each deck's share of the target
// mix, the texts of its messages, and how the table's drafts turn into
// values to store. No React and no storage here.

import type { DeckRow } from "./decks";

export const decksTexts = {
  allMuted: "Every deck is muted — nothing would be served. Un-mute a deck below.",
  mixingOff: "Deck mixing is off — this is a preview. Turn it on above to apply.",
  muted: "muted",
} as const;

/** Colours the bar and the legend cycle through, one per share in order. */
export const MIX_TONES = 6;

export interface MixShare {
  deckId: string;
  label: string;
  /** weight / total weight x 100, unrounded: the width of the bar segment. */
  exact: number;
  /** The rounded percent shown in the legend and the table. */
  percent: number;
  tone: number;
}

export interface TargetMix {
  shares: MixShare[];
  /** No deck has a weight above 0, so a mixed session would serve nothing. */
  allMuted: boolean;
}

export function deckLabel(name: string): string {
  const trimmed = name.trim();
  return trimmed.length > 0 ? trimmed : "Untitled";
}

type MixDeck = Pick<DeckRow, "id" | "name" | "weight">;

const positiveWeight = (weight: number) => (Number.isFinite(weight) && weight > 0 ? weight : 0);

/** The share of every deck of weight above 0, in list order. */
export function targetMix(decks: readonly MixDeck[]): TargetMix {
  const total = decks.reduce((sum, deck) => sum + positiveWeight(deck.weight), 0);
  if (total <= 0) return { shares: [], allMuted: true };
  const shares = decks
    .filter((deck) => positiveWeight(deck.weight) > 0)
    .map((deck, i) => {
      const exact = (deck.weight / total) * 100;
      return {
        deckId: deck.id,
        label: deckLabel(deck.name),
        exact,
        percent: Math.round(exact),
        tone: i % MIX_TONES,
      };
    });
  return { shares, allMuted: false };
}

/** The table's share cell: "muted" for a deck of weight 0, else its rounded percent. */
export function shareText(deckId: string, mix: TargetMix): string {
  const share = mix.shares.find((s) => s.deckId === deckId);
  return share ? `${share.percent}%` : decksTexts.muted;
}

/**
 * The whole number >= 0 to store for a weight or new-per-day draft, or null
 * when there is nothing to store: the draft is empty or not a number (the
 * field then shows the stored value again), or it equals the stored value.
 */
export function wholeNumberDraft(draft: string, stored: number): number | null {
  const text = draft.trim();
  if (text === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n)) return null;
  const value = Math.max(0, Math.trunc(n));
  return value === stored ? null : value;
}

/** The trimmed name to store, or null when it is empty or unchanged. */
export function deckNameDraft(draft: string, stored: string): string | null {
  const name = draft.trim();
  return name.length === 0 || name === stored ? null : name;
}

export function deleteDeckQuestion(name: string): string {
  return `Delete “${deckLabel(name)}”? Its cards move to the default deck.`;
}
