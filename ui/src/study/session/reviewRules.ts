// Small rules of the review session's screen: the due time a grade would
// give, the display settings, and the progress, plan and focus texts of the
// top bar.

import type { StudyPlanBlock } from "../decks/studyPlans";
import type { SessionQueueDriver } from "./sessionQueue";

/** "<1m", "Nm", "Nh", "Nd" or "Nmo" for a span in ms. */
export function dueLabel(ms: number): string {
  const s = Math.max(0, ms) / 1000;
  if (s < 90) return "<1m";
  if (s < 3600) return `${Math.round(s / 60)}m`;
  if (s < 86_400) return `${Math.round(s / 3600)}h`;
  if (s < 30 * 86_400) return `${Math.round(s / 86_400)}d`;
  return `${Math.round(s / 2_592_000)}mo`;
}

export interface DisplaySettings {
  autoRevealSecs: number;
  showCardStats: boolean;
  showProgress: boolean;
  centerActions: boolean;
}

const flag = (text: string | undefined, fallback: boolean) => {
  const t = (text ?? "").trim();
  return t === "" ? fallback : t === "true";
};

export function parseDisplaySettings(values: Record<string, string>): DisplaySettings {
  const secs = Number.parseInt((values.review_auto_reveal_secs ?? "").trim(), 10);
  return {
    autoRevealSecs: Number.isFinite(secs) && secs > 0 ? secs : 0,
    showCardStats: flag(values.review_show_card_stats, false),
    showProgress: flag(values.review_show_progress, true),
    centerActions: flag(values.review_center_actions, true),
  };
}

/** "T: done/limit", "C: graded/limit" (with " (ahead)" past it), "⏩ ahead", or "N done". */
export function progressLine(
  driver: Pick<SessionQueueDriver, "settings" | "startCounts" | "sessionCounts" | "ahead">,
): string {
  const { topicLimit, itemLimit } = driver.settings;
  const topics = driver.startCounts.topics + driver.sessionCounts.topics;
  const cards = driver.startCounts.items + driver.sessionCounts.items;
  const parts: string[] = [];
  if (topicLimit > 0)
    parts.push(`T: ${topics}/${topicLimit}${topics > topicLimit ? " (ahead)" : ""}`);
  if (itemLimit > 0) parts.push(`C: ${cards}/${itemLimit}${cards > itemLimit ? " (ahead)" : ""}`);
  if (driver.ahead) parts.push("⏩ ahead");
  if (topicLimit <= 0 && itemLimit <= 0)
    parts.push(`${driver.sessionCounts.topics + driver.sessionCounts.items} done`);
  return parts.join(" · ");
}

/** "Plan: " label of a block: its target's label and " (N min / M reps)" for the caps it has. */
export function planBlockLabel(
  block: Pick<StudyPlanBlock, "target" | "minuteCap" | "cardCap">,
): string {
  const caps: string[] = [];
  if (block.minuteCap > 0) caps.push(`${block.minuteCap} min`);
  if (block.cardCap > 0) caps.push(`${block.cardCap} reps`);
  return caps.length > 0 ? `${block.target.label} (${caps.join(" / ")})` : block.target.label;
}

/** The focus time left as "m:ss", whole seconds rounded up. */
export function focusClock(ms: number): string {
  const s = Math.ceil(Math.max(0, ms) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
