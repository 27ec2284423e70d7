// The device keys: settings that belong to this installation and live in
// `local_settings`. The list is kept in local-setting-keys.json, which the
// host's build also turns into its own copy (export strips these keys, import
// keeps the receiving device's values).

import keys from "./local-setting-keys.json";

export const LOCAL_SETTING_KEYS: readonly string[] = Object.freeze([...keys]);

const KEY_SET = new Set(LOCAL_SETTING_KEYS);

/** Exact, case-sensitive membership by the whole key. */
export function isLocalSettingKey(key: string): boolean {
  return KEY_SET.has(key);
}

export function settingsTableFor(key: string): "local_settings" | "settings" {
  return isLocalSettingKey(key) ? "local_settings" : "settings";
}
