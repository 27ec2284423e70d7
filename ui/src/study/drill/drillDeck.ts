// The deck of a drill: the loaded cards shuffled, Again sends the top card to
// the bottom, Got it clears it. Nothing is written anywhere.

export interface DrillDeck<T> {
  cards: T[];
  total: number;
  againPresses: number;
}

/** Fisher–Yates with the given source of uniform numbers in [0, 1). */
export function shuffled<T>(list: readonly T[], random: () => number = Math.random): T[] {
  const out = [...list];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j] as T, out[i] as T];
  }
  return out;
}

export function newDrillDeck<T>(cards: readonly T[], random?: () => number): DrillDeck<T> {
  return { cards: shuffled(cards, random), total: cards.length, againPresses: 0 };
}

export function drillAgain<T>(deck: DrillDeck<T>): DrillDeck<T> {
  const [top, ...rest] = deck.cards;
  if (top === undefined) return deck;
  return { ...deck, cards: [...rest, top], againPresses: deck.againPresses + 1 };
}

export function drillGotIt<T>(deck: DrillDeck<T>): DrillDeck<T> {
  return { ...deck, cards: deck.cards.slice(1) };
}

export function drillCleared(deck: DrillDeck<unknown>): number {
  return deck.total - deck.cards.length;
}

export function drillSummary(againPresses: number): string {
  if (againPresses === 0) return "Clean pass — no Again presses.";
  return `${againPresses} Again ${againPresses === 1 ? "press" : "presses"} total.`;
}

export type DrillKey = "exit" | "reveal" | "again" | "got" | null;

/** What a key does in a drill, given whether the answer shows. */
export function drillKeyAction(key: string, revealed: boolean): DrillKey {
  if (key === "Escape") return "exit";
  if (!revealed) return key === " " ? "reveal" : null;
  if (key === "1" || key === "a" || key === "A") return "again";
  if (key === "2" || key === "Enter" || key === "g" || key === "G") return "got";
  return null;
}
