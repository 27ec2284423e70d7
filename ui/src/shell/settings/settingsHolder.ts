// The frame's one settings object between start-up and unload. The stored
// settings arrive after the frame has shown; a change made before they arrive
// is newer than what was stored, so the loaded values never overwrite it.

import type { AppSettings, SettingField } from "./model";

export interface SettingsHolder {
  current(): AppSettings;
  /** Applies one change and answers the new object. */
  change<F extends SettingField>(field: F, value: AppSettings[F]): AppSettings;
  /** Takes the stored settings, keeping every field changed before they came. */
  loaded(stored: AppSettings): AppSettings;
}

export function createSettingsHolder(initial: AppSettings): SettingsHolder {
  let value = initial;
  let arrived = false;
  const changedEarly = new Set<SettingField>();
  return {
    current: () => value,
    change(field, fieldValue) {
      value = { ...value, [field]: fieldValue };
      if (!arrived) changedEarly.add(field);
      return value;
    },
    loaded(stored) {
      arrived = true;
      const next: AppSettings = { ...stored };
      const early = value as Record<SettingField, unknown>;
      for (const field of changedEarly)
        (next as Record<SettingField, unknown>)[field] = early[field];
      changedEarly.clear();
      value = next;
      return value;
    },
  };
}
