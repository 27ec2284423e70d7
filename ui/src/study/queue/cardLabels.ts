// Short labels for the Queue area's lists: a card's one-line preview and a
// topic's due text. (The kind pill and a card's due badge are the card
// browser's, in reading/contents.)

import { parseFieldRecord } from "../../capture/editor/cardFields";
import { replaceClozes } from "../../reading/text/clozeMarkdown";

const PREVIEW_LENGTH = 100;
const str = (v: unknown): string => (typeof v === "string" ? v : "");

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
