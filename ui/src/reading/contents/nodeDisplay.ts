// How a tree row presents itself: the role of a topic (folder, source or
// topic), its badge and tooltip, the state names, and the one-line label and
// kind of a card.

import { type FieldRecord, parseFieldRecord } from "../../capture/editor/cardFields";
import type { SourceRow } from "../../storage/repositories/sources";
import { isRootLocator } from "../locators/rootLocator";
import { clozeAnswersText } from "../text/clozeMarkdown";

export type TopicRole = "folder" | "source" | "topic";

export function topicRole(topic: { source_id: string | null; locator: string | null }): TopicRole {
  if (topic.source_id === null) return "folder";
  return isRootLocator(topic.locator) ? "source" : "topic";
}

export interface Badge {
  letter: string;
  title: string;
  className: string;
}

const STATE_NOTES: Record<string, string> = {
  active: "Active in Study",
  suspended: "Hidden from Study until reactivated",
  done: "Finished and kept for reference",
};

export const stateName = (state: string): string =>
  state === "suspended" ? "Paused" : state === "done" ? "Done" : "Active";

export function topicBadge(
  topic: { source_id: string | null; locator: string | null; state: string },
  source: Pick<SourceRow, "type"> | undefined,
): Badge {
  const role = topicRole(topic);
  const type = source?.type ?? "source";
  const letter = role === "folder" ? "F" : role === "source" ? (type[0] ?? "S").toUpperCase() : "T";
  const roleTitle =
    role === "folder" ? "Folder / concept" : role === "source" ? `${type} source` : "Topic";
  const state = topic.state in STATE_NOTES ? topic.state : "active";
  const className =
    state === "active"
      ? `contents-badge contents-badge-${role}`
      : `contents-badge contents-badge-${role} contents-badge-state-${state}`;
  return { letter, title: `${roleTitle}: ${STATE_NOTES[state]}`, className };
}

export const CARD_BADGE: Badge = {
  letter: "C",
  title: "Flashcard",
  className: "contents-badge contents-badge-card",
};

const firstLine = (text: string) => text.replace(/\s+/g, " ").trim();

function firstText(r: FieldRecord, keys: readonly string[]): string {
  for (const key of keys) {
    const value = r[key];
    if (typeof value === "string" && value.trim() !== "") return value;
  }
  return "";
}

/** The card's one-line label: its question side in plain words. */
export function cardPreviewLabel(fields: string): string {
  const r = parseFieldRecord(fields);
  let text: string;
  if (r.kind === "cloze" && typeof r.text === "string") text = clozeAnswersText(r.text);
  else if (r.kind === "occlusion") text = firstText(r, ["title", "header"]) || "Image occlusion";
  else if (r.kind === "template" && r.values && typeof r.values === "object")
    text =
      (Object.values(r.values as Record<string, unknown>).find(
        (v) => typeof v === "string" && v.trim(),
      ) as string) ?? "";
  else text = firstText(r, ["question", "prompt", "front", "text"]);
  if (!text) {
    const first = Object.entries(r).find(
      ([k, v]) => k !== "kind" && typeof v === "string" && v.trim(),
    );
    text = (first?.[1] as string | undefined) ?? "";
  }
  const line = firstLine(text);
  return line === "" ? "(empty card)" : line.length > 120 ? `${line.slice(0, 119)}…` : line;
}

export type CardKindPill = "Q/A" | "Cloze" | "Slider" | "Occl." | "Custom";

export function cardKindPill(fields: string): CardKindPill {
  const kind = parseFieldRecord(fields).kind;
  if (kind === "cloze") return "Cloze";
  if (kind === "slider") return "Slider";
  if (kind === "occlusion") return "Occl.";
  if (kind === "template") return "Custom";
  return "Q/A";
}

export const isOcclusionCard = (fields: string): boolean =>
  parseFieldRecord(fields).kind === "occlusion";
