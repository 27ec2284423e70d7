// Short labels of a card for lists: its kind pill, a one-line preview and
// the due badge. Unreadable fields count as a Q/A card.

import { parseFieldRecord } from "../capture/cardFields";
import { replaceClozes } from "../reading/clozeMarkdown";

const PREVIEW_LENGTH = 100;
const str = (v: unknown): string => (typeof v === "string" ? v : "");

export function cardKindLabel(fields: string | null | undefined): string {
  switch (parseFieldRecord(fields).kind) {
    case "slider":
      return "Slider";
    case "occlusion":
      return "Occl.";
    case "cloze":
      return "Cloze";
    case "template":
      return "Custom";
    default:
      return "Q/A";
  }
}

export function cardPreviewText(
  item: { fields: string | null | undefined },
  sourceTitle: string | null | undefined,
): string {
  const r = parseFieldRecord(item.fields);
  const cut = (s: string) => s.slice(0, PREVIEW_LENGTH);
  switch (r.kind) {
    case "slider":
      return str(r.question).trim() !== "" ? str(r.question) : "Slider card";
    case "occlusion":
      if (str(r.question).trim() !== "") return cut(str(r.question));
      return sourceTitle ? `Occlusion · ${sourceTitle}` : "Image occlusion";
    case "cloze":
      return cut(replaceClozes(str(r.text), (c) => `[${c.answer}]`));
    case "template":
      if (str(r.front).trim() !== "") return cut(str(r.front));
      return str(r.templateName) !== "" ? `${str(r.templateName)} card` : "Custom card";
    default:
      return str(r.front).trim() !== "" ? cut(str(r.front)) : "Card";
  }
}

/** "new" before the first review, "due" when due, else the rounded time until due. */
export function cardDueLabel(
  item: { due: number; reps?: number; last_review?: number | null },
  now: number,
): string {
  if ((item.reps ?? 0) === 0 && (item.last_review ?? null) === null) return "new";
  const ms = item.due - now;
  if (ms <= 0) return "due";
  const minutes = ms / 60_000;
  if (minutes < 60) return `${Math.round(minutes)}m`;
  if (minutes < 24 * 60) return `${Math.round(minutes / 60)}h`;
  return `${Math.round(minutes / (24 * 60))}d`;
}

/** The Queue area's due text of a topic: "now", "<1m", minutes, hours, days or months. */
export function queueDueText(due: number, now: number): string {
  const ms = due - now;
  if (ms <= 0) return "now";
  const secs = ms / 1000;
  if (secs < 90) return "<1m";
  if (secs < 3600) return `${Math.round(secs / 60)}m`;
  if (secs < 86_400) return `${Math.round(secs / 3600)}h`;
  const days = secs / 86_400;
  if (days < 30) return `${Math.round(days)}d`;
  return `${Math.round(days / 30)}mo`;
}
