// Rules of the card browser: sorting, the due badge and the reschedule field.

import type { ItemRow } from "../../storage/repositories/items";
import { cardPreviewLabel } from "./nodeDisplay";

export type CardSort = "newest" | "due" | "az";

export function sortCards(cards: readonly ItemRow[], sort: CardSort): ItemRow[] {
  const list = [...cards];
  if (sort === "newest") list.sort((a, b) => b.created - a.created);
  else if (sort === "due") list.sort((a, b) => a.due - b.due);
  else {
    const label = new Map(list.map((c) => [c.id, cardPreviewLabel(c.fields).toLowerCase()]));
    list.sort((a, b) => (label.get(a.id) as string).localeCompare(label.get(b.id) as string));
  }
  return list;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;

/** "new", "due", or the time until due in minutes, hours or days. */
export function dueBadge(
  card: Pick<ItemRow, "state" | "due">,
  now: number,
): { text: string; className: string } {
  if (card.state === "new") return { text: "new", className: "new" };
  const wait = card.due - now;
  if (wait <= 0) return { text: "due", className: "due" };
  if (wait < HOUR) return { text: `${Math.max(1, Math.round(wait / MINUTE))}m`, className: "" };
  if (wait < DAY) return { text: `${Math.round(wait / HOUR)}h`, className: "" };
  return { text: `${Math.round(wait / DAY)}d`, className: "" };
}

/** The field's starting value: 0 for new cards, else the whole days until due. */
export function rescheduleDefault(card: Pick<ItemRow, "state" | "due">, now: number): number {
  if (card.state === "new") return 0;
  return Math.max(0, Math.round((card.due - now) / DAY));
}

/** The new due time for the typed days, or null unless it is a whole number of 0 or more. */
export function rescheduledDue(typed: string, now: number): number | null {
  const text = typed.trim();
  if (!/^\d+$/.test(text)) return null;
  return now + Number(text) * DAY;
}
