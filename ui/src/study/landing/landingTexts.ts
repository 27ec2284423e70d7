// The Study page's texts that depend on counts and settings, kept apart
// from the view so they can be read and checked on their own.

import type { LoadBalanceSettings } from "../balance/balanceSettings";
import type { ForecastDay } from "../balance/forecast";
import { counted } from "../scheduling/counted";

export interface TodayCounts {
  topicsDone: number;
  cardsGraded: number;
  newGraded: number;
}

/** "Topics: L / T left today" and the like, one per set target. */
export function leftTodayLines(s: LoadBalanceSettings, today: TodayCounts): string[] {
  const line = (label: string, target: number, done: number) =>
    `${label}: ${Math.max(0, target - done)} / ${target} left today`;
  const lines: string[] = [];
  if (s.topicLimit > 0) lines.push(line("Topics", s.topicLimit, today.topicsDone));
  if (s.itemLimit > 0) lines.push(line("Cards", s.itemLimit, today.cardsGraded));
  if (s.newItemLimit > 0) lines.push(line("New cards", s.newItemLimit, today.newGraded));
  return lines;
}

/** The status line of the Load balance panel. */
export function balanceStatus(s: LoadBalanceSettings, ahead: boolean): string {
  if (s.topicLimit <= 0 && s.itemLimit <= 0 && s.newItemLimit <= 0) return "No daily targets set";
  let text: string;
  if (!s.loadBalance) text = "Auto-balancing off";
  else if (ahead) text = "Auto-balancing paused today";
  else text = `Auto-balancing on (${s.randomDispersal ? "spread" : "pack"})`;
  if (s.topicLimit > 0) text += ` · ${s.topicLimit} topics/day`;
  if (s.itemLimit > 0) text += ` · ${s.itemLimit} cards/day`;
  if (s.newItemLimit > 0) text += ` · ${s.newItemLimit} new/day`;
  return text;
}

/** "1 new card you made today isn't due yet" / "N new cards you made today aren't due yet". */
export function deferredText(n: number): string {
  return n === 1
    ? "1 new card you made today isn't due yet"
    : `${n} new cards you made today aren't due yet`;
}

/** "Created today: N topics, M cards" (+ the deferred note when work is due). */
export function createdTodayText(
  created: { topics: number; items: number },
  deferred: number,
  somethingDue: boolean,
): string | null {
  if (created.topics + created.items === 0) return null;
  let text = `Created today: ${counted(created.topics, "topic")}, ${counted(created.items, "card")}`;
  if (somethingDue && deferred > 0) text += ` - ${counted(deferred, "new card")} not due yet`;
  return text;
}

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

/** "Today", then the short weekday name of each later day. */
export function forecastDayName(dayOffset: number, dayStart: number): string {
  if (dayOffset === 0) return "Today";
  const d = new Date(dayStart);
  d.setDate(d.getDate() + dayOffset);
  return WEEKDAYS[d.getDay()] as string;
}

function targetPart(count: number, noun: string, target: number): string {
  if (target <= 0) return `${count} ${noun} (unlimited)`;
  const over = count - target;
  return `${count} ${noun} (target ${target}${over > 0 ? `, ${over} over` : ""})`;
}

/** The tooltip of one forecast column. */
export function forecastTooltip(
  day: ForecastDay,
  name: string,
  topicTarget: number,
  cardTarget: number,
): string {
  return `${name}: ${targetPart(day.topics, "topics", topicTarget)}; ${targetPart(day.items, "cards", cardTarget)}; ${day.reviewItems} mature FSRS reviews keep their due dates`;
}
