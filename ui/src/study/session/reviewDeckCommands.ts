// The review session's Stream Deck commands: the same actions as its keys,
// available only when the element in front allows them and nothing is being
// saved or asked. A grade or topic action that did not go through fails the
// command, so the plug-in does not show it as done.

import type { SemanticCommandHandler } from "../../stream_deck/registry";
import type { CardRating } from "../scheduling/cardScheduler";

export interface ReviewCommandActions {
  canReveal: () => boolean;
  canGrade: () => boolean;
  onTopic: () => boolean;
  onCard: () => boolean;
  canUndo: () => boolean;
  canEdit: () => boolean;
  revealed: boolean;
  reveal: () => Promise<void>;
  // Each resolves true when the action ran to the end.
  grade: (rating: CardRating) => Promise<boolean>;
  topicAction: (kind: "rep" | "skip") => Promise<boolean>;
  bury: () => Promise<boolean>;
  undoLast: () => Promise<boolean>;
  // Opens the card editor; resolves true once it is on screen.
  edit: () => Promise<boolean>;
  // Opens the priority dialog over the topic on screen.
  openPriority: () => Promise<boolean>;
}

const GRADES: [string, CardRating][] = [
  ["review.gradeAgain", 1],
  ["review.gradeHard", 2],
  ["review.gradeGood", 3],
  ["review.gradeEasy", 4],
];

function committed(run: () => Promise<boolean>, failure: string) {
  return async () => {
    if (!(await run())) throw new Error(failure);
  };
}

export function reviewCommandHandlers(a: ReviewCommandActions): SemanticCommandHandler[] {
  // The answer to a reveal reports the state it caused; the screen shows it
  // a moment later and registers afresh.
  let revealed = a.revealed;
  return [
    {
      id: "review.reveal",
      execute: async () => {
        await a.reveal();
        revealed = true;
      },
      isAvailable: a.canReveal,
      state: () => (revealed ? "active" : "inactive"),
    },
    ...GRADES.map(([id, rating]) => ({
      id,
      execute: committed(() => a.grade(rating), "The grade was not committed"),
      isAvailable: a.canGrade,
    })),
    {
      id: "review.nextRepetition",
      execute: committed(() => a.topicAction("rep"), "The repetition was not saved"),
      isAvailable: a.onTopic,
    },
    {
      id: "review.skip",
      execute: committed(() => a.topicAction("skip"), "The topic was not skipped"),
      isAvailable: a.onTopic,
    },
    {
      id: "review.priority",
      execute: committed(a.openPriority, "The priority dialog did not open"),
      isAvailable: a.onTopic,
    },
    {
      id: "review.bury",
      execute: committed(a.bury, "The card was not buried"),
      isAvailable: a.onCard,
    },
    {
      id: "review.edit",
      execute: committed(a.edit, "The card editor did not open"),
      isAvailable: a.canEdit,
    },
    {
      id: "review.undo",
      execute: committed(a.undoLast, "Nothing was undone"),
      isAvailable: a.canUndo,
    },
  ];
}
