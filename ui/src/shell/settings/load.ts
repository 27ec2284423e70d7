// Reads every settings field from both tables (one query per table) and
// applies a settings object to the document and the schedulers.

import { getSettings } from "../../storage/settings";
import { configureAlgorithmA } from "../../study/scheduling/algorithmA";
import {
  configureFsrsScheduler,
  type FsrsSchedulerParams,
} from "../../study/scheduling/cardScheduler";
import { setDayStartHour } from "../../study/scheduling/studyDay";
import { applyAppearance } from "./appearance";
import {
  type AppSettings,
  parseSettingValue,
  SETTING_FIELDS,
  type SettingField,
  settingKeyMap,
} from "./model";

export async function loadSettings(): Promise<AppSettings> {
  const rows = await getSettings(SETTING_FIELDS.map((f) => settingKeyMap[f]));
  const out: Partial<Record<SettingField, unknown>> = {};
  for (const field of SETTING_FIELDS) {
    out[field] = parseSettingValue(field, rows[settingKeyMap[field]] ?? "");
  }
  return out as AppSettings;
}

export function fsrsParamsFromSettings(settings: AppSettings): FsrsSchedulerParams {
  const params: FsrsSchedulerParams = {
    request_retention: settings.fsrsRetention,
    maximum_interval: settings.fsrsMaxInterval,
    enable_fuzz: settings.fsrsEnableFuzz,
    enable_short_term: settings.fsrsEnableShortTerm,
  };
  if (settings.fsrsWeights !== null) params.w = settings.fsrsWeights;
  return params;
}

/** The document first (when there is one), then the FSRS scheduler, the A-Factor rule and the study day. */
export function applySettings(settings: AppSettings): void {
  if (typeof document !== "undefined") applyAppearance(document.documentElement, settings);
  configureFsrsScheduler(fsrsParamsFromSettings(settings));
  configureAlgorithmA({
    initialAFactor: settings.irInitialAFactor,
    aFactorSpread: settings.irAFactorSpread,
  });
  setDayStartHour(settings.dayStartHour);
}
