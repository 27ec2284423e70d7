// What the review session says while the onboarding guide runs: the kind of
// the element in plain words, the coaching line under it, and the message
// for the guide's first kept extract.

export const FIRST_EXTRACT_MESSAGE =
  "Highlight kept ✓ — it's now its own piece of your collection. It comes back in your reviews on its own schedule, separate from this page, and you can make flashcards from it.";

/** The top bar's kind: plain words while the guide runs. */
export function elementKindLabel(kind: "topic" | "item", guided: boolean): string {
  if (kind === "topic") return guided ? "Reading" : "Topic · read / watch";
  return guided ? "Flashcard" : "Item · recall";
}

/** The coaching line for the element on screen while the guide runs. */
export function coachingLine(kind: "topic" | "item", revealed: boolean): string {
  if (kind === "topic")
    return "Read as much as you like, then press Next: it comes back on its own schedule. To keep a useful sentence, select it and press Extract.";
  if (!revealed) return "Try to recall the answer in your head first, then press Show answer.";
  return "Grade honestly: Again if you forgot, Hard if it was a struggle, Good if you got it, Easy if it was instant. Your answer decides when it comes back.";
}
