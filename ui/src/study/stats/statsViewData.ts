// What the Weak Areas and Stats views load: each view's figures gathered in
// parallel from the statistics queries (the Stats view in two groups).

import type { ItemRow } from "../../storage/repositories/items";
import { getSettings } from "../../storage/settings";
import { studyDayKey } from "../scheduling/studyDay";
import { keptCalibrationGroups } from "./keptCalibration";
import { keptTagRecallStats } from "./keptTagRecall";
import { parseTargetRetention } from "./statsTexts";
import {
  type CalibrationRow,
  type CardStateCounts,
  type CollectionCounts,
  cardStateCounts,
  collectionCounts,
  type DayReviewCount,
  type DueForecast,
  dueForecast,
  type GradeCounts,
  type HardCard,
  hardestCards,
  listLeeches,
  loadLeechThreshold,
  loadWeakAreaSettings,
  memoryStrength,
  type PeriodSummary,
  periodFigures,
  reviewCountsByDay,
  reviewStreakDays,
  type TagRecallRow,
  type WeakAreaSettings,
  type WeekRetention,
  weeklyRetention,
} from "./studyStats";

export interface First {
  days: number;
  daily: DayReviewCount[];
  streak: number;
  summary: PeriodSummary;
  forecast: DueForecast;
  weeks: WeekRetention[];
  grades: GradeCounts;
  target: number;
}

export interface Second {
  states: CardStateCounts;
  collection: CollectionCounts;
  hardest: HardCard[];
  strength: DayReviewCount[];
}

export async function loadFirst(days: number, now: number): Promise<First> {
  const [activity, { summary, grades }, forecast, weeks, settings] = await Promise.all([
    reviewCountsByDay(Math.max(days, 365), now),
    periodFigures(days, now),
    dueForecast(now),
    weeklyRetention(days, now),
    getSettings(["fsrs_retention"]),
  ]);
  // One bar per study day of the period, oldest first.
  const counts = new Map(activity.map((d) => [d.date, d.count]));
  const daily: DayReviewCount[] = [];
  for (let k = days - 1; k >= 0; k--) {
    const date = studyDayKey(now - k * 86_400_000);
    if (daily.at(-1)?.date !== date) daily.push({ date, count: counts.get(date) ?? 0 });
  }
  return {
    days,
    daily,
    streak: reviewStreakDays(activity, now),
    summary,
    forecast,
    weeks,
    grades,
    target: parseTargetRetention(settings.fsrs_retention),
  };
}

export async function loadSecond(): Promise<Second> {
  const [states, collection, hardest, strength] = await Promise.all([
    cardStateCounts(),
    collectionCounts(),
    hardestCards(),
    memoryStrength(),
  ]);
  return { states, collection, hardest, strength };
}

export interface MasteryFigures {
  tags: TagRecallRow[];
  groups: CalibrationRow[];
  settings: WeakAreaSettings;
  threshold: number;
  leeches: ItemRow[];
}

/**
 * The Weak Areas view's figures, each group handed to `onPart` as soon as it
 * is in, so the view fills in without waiting for the slowest. The two
 * settings come first (the repeated misses need the leech threshold); then
 * the repeated misses, the calibration groups (kept between loads) and, last, the per-tag recall
 * (kept between loads; a pass over the whole log the first time) are asked
 * for together, quickest first, so the host answers them in that order. Resolves with all of them; rejects
 * with the first failure (the groups already in stay handed over).
 */
export async function loadMasteryFigures(
  onPart: (part: Partial<MasteryFigures>) => void = () => {},
): Promise<MasteryFigures> {
  const hand = <T extends Partial<MasteryFigures>>(part: Promise<T>) =>
    part.then((p) => {
      onPart(p);
      return p;
    });
  const [settings, threshold] = await Promise.all([loadWeakAreaSettings(), loadLeechThreshold()]);
  onPart({ settings, threshold });
  const [misses, calibration, recall] = await Promise.all([
    hand(listLeeches(threshold).then((leeches) => ({ leeches }))),
    hand(keptCalibrationGroups().then((groups) => ({ groups }))),
    hand(keptTagRecallStats().then((tags) => ({ tags }))),
  ]);
  return { settings, threshold, ...misses, ...calibration, ...recall };
}
