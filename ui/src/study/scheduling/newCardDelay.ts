// The delay before a newly made card first falls due: a whole number of study
// days (setting `fsrs_new_card_initial_delay_days`, default 1, 0..30).

import { studyDayStart, studyDayStartAfter } from "./studyDay";

export const NEW_CARD_DELAY_SETTING = "fsrs_new_card_initial_delay_days";
export const DEFAULT_NEW_CARD_DELAY_DAYS = 1;
export const MAX_NEW_CARD_DELAY_DAYS = 30;

export function parseNewCardDelayDays(text: string | null | undefined): number {
  const trimmed = (text ?? "").trim();
  if (trimmed === "") return DEFAULT_NEW_CARD_DELAY_DAYS;
  const n = Number(trimmed);
  if (!Number.isFinite(n)) return DEFAULT_NEW_CARD_DELAY_DAYS;
  return Math.min(MAX_NEW_CARD_DELAY_DAYS, Math.max(0, Math.trunc(n)));
}

/** Now for a delay of 0, else the start of the study day d days ahead. */
export function newCardDue(now: number, text: string | null | undefined): number {
  const d = parseNewCardDelayDays(text);
  if (d <= 0) return now;
  return studyDayStartAfter(studyDayStart(now), d);
}
