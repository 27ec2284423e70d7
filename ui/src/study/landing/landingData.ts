// What the Study page shows, loaded in one refresh: the due totals, today's
// counts against the targets, deferred and created-today cards; and, in the
// background, the forecast and the review activity with its streak.

import { type LoadBalanceSettings, loadBalanceSettings } from "../balance/balanceSettings";
import { FORECAST_DAYS, type ForecastDay, loadForecast } from "../balance/forecast";
import { countCreatedToday, countDeferredNewCardsToday } from "../balance/loadBalance";
import { countDueTotals } from "../scheduling/dueQueries";
import { countCardsGradedToday, countNewCardsGradedToday } from "../scheduling/gradeStorage";
import type { DueTotals } from "../scheduling/queueTypes";
import {
  type KeyValueStore,
  studyAheadToday,
  topicsDoneToday,
} from "../scheduling/sessionCounters";
import { setDayStartHour } from "../scheduling/studyDay";
import { type DayReviewCount, reviewCountsByDay, reviewStreakDays } from "../stats/studyStats";
import type { TodayCounts } from "./landingTexts";

export const DUE_TOTAL_EVENT = "quorvale:due-total";
export const ACTIVITY_DAYS = 365;

export interface LandingCounts {
  totals: DueTotals;
  settings: LoadBalanceSettings;
  today: TodayCounts;
  deferred: number;
  created: { topics: number; items: number };
  ahead: boolean;
}

export async function loadLandingCounts(
  store: KeyValueStore,
  now: number = Date.now(),
): Promise<LandingCounts> {
  const settings = await loadBalanceSettings();
  setDayStartHour(settings.dayStartHour);
  const [totals, cardsGraded, newGraded, deferred, created] = await Promise.all([
    countDueTotals({}, now),
    countCardsGradedToday(now),
    countNewCardsGradedToday(now),
    countDeferredNewCardsToday(now),
    countCreatedToday(now),
  ]);
  return {
    totals,
    settings,
    today: { topicsDone: topicsDoneToday(store, now), cardsGraded, newGraded },
    deferred,
    created,
    ahead: studyAheadToday(store, now),
  };
}

/** Tells the frame's Study tab the due total. */
export function announceDueTotal(total: number): void {
  if (typeof window === "undefined") return;
  window.dispatchEvent(new CustomEvent(DUE_TOTAL_EVENT, { detail: { total } }));
}

export interface LandingBackground {
  forecast: ForecastDay[];
  activity: DayReviewCount[];
  streak: number;
}

export async function loadLandingBackground(now: number = Date.now()): Promise<LandingBackground> {
  const [forecast, activity] = await Promise.all([
    loadForecast(FORECAST_DAYS, now),
    reviewCountsByDay(ACTIVITY_DAYS, now),
  ]);
  return { forecast, activity, streak: reviewStreakDays(activity, now) };
}
