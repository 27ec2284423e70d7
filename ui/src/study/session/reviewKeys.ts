// Which session keys belong to the element on screen. A key that does nothing
// for it is left to the reader shown inside the session (e extracts there,
// Space scrolls), so the session must not take it.

const CARD_ONLY = new Set([
  "review.reveal",
  "review.gradeAgain",
  "review.gradeHard",
  "review.gradeGood",
  "review.gradeEasy",
  "review.bury",
  "review.edit",
]);

const TOPIC_ONLY = new Set([
  "review.skip",
  "review.done",
  "review.priority",
  "review.priorityAdvanced",
]);

export function reviewKeyApplies(actionId: string, shown: "topic" | "item" | null): boolean {
  if (shown === "topic") return !CARD_ONLY.has(actionId);
  if (shown === "item") return !TOPIC_ONLY.has(actionId);
  return true;
}
