// Deleting an extract from the reader frame: the full rows are kept first so
// the delete can be undone, and the ids of everything removed are reported,
// also of nested extracts and cards the frame never loaded (their highlight
// marks must go too).

import {
  type DeleteSnapshot,
  deleteTopic,
  restoreDeleteSnapshot,
  snapshotTopicDelete,
} from "../../storage/cascadeDelete";
import { extractLabel } from "./extractLabel";
import { loadedDescendantIds } from "./extractList";
import type { ReaderTopic } from "./readerTypes";

export interface ExtractDeleteOutcome {
  removedTopicIds: string[];
  removedCardIds: string[];
  snapshot: DeleteSnapshot;
}

/** The label the confirmation and the undo entry quote: at most 80 characters. */
export function deleteLabel(topic: ReaderTopic): string {
  return extractLabel(topic).slice(0, 80);
}

export function deleteQuestion(topic: ReaderTopic): string {
  return `Delete "${deleteLabel(topic)}"?\n\nThis removes the extract, nested extracts, and cards under it.`;
}

const idsOf = (rows: ReadonlyArray<Record<string, unknown>>) =>
  rows.map((row) => row.id).filter((id): id is string => typeof id === "string");

export async function deleteExtract(
  topic: ReaderTopic,
  loaded: readonly ReaderTopic[],
): Promise<ExtractDeleteOutcome> {
  const snapshot = await snapshotTopicDelete(topic.id);
  await deleteTopic(topic.id);
  const removedTopicIds = [
    ...new Set([topic.id, ...loadedDescendantIds(loaded, topic.id), ...idsOf(snapshot.topics)]),
  ];
  return { removedTopicIds, removedCardIds: idsOf(snapshot.items), snapshot };
}

export function restoreDeletedExtract(outcome: ExtractDeleteOutcome): Promise<void> {
  return restoreDeleteSnapshot(outcome.snapshot);
}

/** "Delete blocked: <why>", or "Delete failed" when the error says nothing. */
export function deleteFailureText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message ? `Delete blocked: ${message}` : "Delete failed";
}
