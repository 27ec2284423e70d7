// An Anki card's schedule carried over: review cards keep their due day and
// interval (as stability), learning cards come due now, anything else is new.

import type { CardState } from "../../study/scheduling/cardScheduler";

export interface AnkiCardSchedule {
  type: unknown;
  due: unknown;
  ivl: unknown;
  reps: unknown;
  lapses: unknown;
}

export interface ImportedSchedule {
  due: number;
  state: CardState;
  stability: number;
  difficulty: number;
  reps: number;
  lapses: number;
  last_review: number | null;
}

const DAY_MS = 86_400_000;
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** `crt` is the collection's creation time in seconds; `now` the import's start in ms. */
export function ankiSchedule(
  card: AnkiCardSchedule | null,
  crt: number,
  now: number,
): ImportedSchedule {
  const fresh: ImportedSchedule = {
    due: now,
    state: "new",
    stability: 0,
    difficulty: 0,
    reps: 0,
    lapses: 0,
    last_review: null,
  };
  if (!card) return fresh;
  if (card.type === 2 && typeof card.due === "number" && Number.isFinite(card.due)) {
    const due = (crt + card.due * 86_400) * 1000;
    const stability = Math.max(
      1,
      typeof card.ivl === "number" && Number.isFinite(card.ivl) ? card.ivl : 1,
    );
    return {
      due,
      state: "review",
      stability,
      difficulty: 5,
      reps: count(card.reps),
      lapses: count(card.lapses),
      last_review: Math.min(due - stability * DAY_MS, now),
    };
  }
  if (card.type === 1 || card.type === 3) {
    return {
      ...fresh,
      state: "learning",
      stability: 1,
      difficulty: 5,
      reps: count(card.reps),
      lapses: count(card.lapses),
    };
  }
  return fresh;
}
