// The frame's settings hook: defaults first, then the stored settings once
// loaded (changes made meanwhile kept); an update is applied at once and then
// written back as text.

import { useCallback, useEffect, useRef, useState } from "react";
import { setSetting } from "../../storage/settings";
import { applySettings, loadSettings } from "./load";
import {
  type AppSettings,
  defaultSettings,
  serializeSettingValue,
  settingKeyMap,
  type UpdateSetting,
} from "./model";
import { createSettingsHolder } from "./settingsHolder";

export function useSettings(): { settings: AppSettings; update: UpdateSetting } {
  const [settings, setSettings] = useState<AppSettings>(() => ({ ...defaultSettings }));
  const holder = useRef(createSettingsHolder(settings));

  useEffect(() => {
    let cancelled = false;
    loadSettings().then(
      (loaded) => {
        if (cancelled) return;
        const next = holder.current.loaded(loaded);
        setSettings(next);
        applySettings(next);
      },
      (error) => console.warn("[settings] loading settings failed; keeping defaults", error),
    );
    return () => {
      cancelled = true;
    };
  }, []);

  const followsSystem = settings.theme === "system";
  useEffect(() => {
    if (!followsSystem || typeof window === "undefined" || !window.matchMedia) return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const reapply = () => applySettings(holder.current.current());
    query.addEventListener("change", reapply);
    return () => query.removeEventListener("change", reapply);
  }, [followsSystem]);

  const update = useCallback<UpdateSetting>(async (field, value) => {
    const next = holder.current.change(field, value);
    setSettings(next);
    applySettings(next);
    await setSetting(settingKeyMap[field], serializeSettingValue(field, value));
  }, []);

  return { settings, update };
}
