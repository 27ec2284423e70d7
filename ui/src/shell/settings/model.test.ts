import { describe, expect, it } from "vitest";
import { isLocalSettingKey } from "../../storage/localSettingKeys";
import { applyAppearance, highlightVariables, type StyleRoot } from "./appearance";
import {
  type AppSettings,
  defaultSettings,
  parseSettingValue,
  SETTING_FIELDS,
  type SettingField,
  serializeSettingValue,
  settingKeyMap,
} from "./model";
import { createSettingsHolder } from "./settingsHolder";

describe("parsing stored settings", () => {
  it.each<[SettingField, string, unknown]>([
    ["uiScale", "3", 2],
    ["uiScale", "abc", 1],
    ["uiScale", "", 1],
    ["backupRetentionCount", "2", 3],
    ["backupRetentionCount", "7.9", 7],
    ["backupIntervalHours", "1e9", 168],
    ["theme", "Dark", "dark"],
    ["theme", "system", "system"],
    ["pdfDefaultFit", "page", "page"],
    ["pdfDefaultFit", "Page", "width"],
    ["markdownEditorDefaultDirection", "rtl", "rtl"],
    ["showCardStats", "TRUE", false],
    ["showProgressCounter", "false", false],
    ["showProgressCounter", "yes", false],
    ["customAccentColor", "#12345", "#d98a4f"],
    ["customAccentColor", "#a1B2c3", "#a1B2c3"],
    ["fsrsWeights", "[0.1, 0.2]", [0.1, 0.2]],
    ["fsrsWeights", "{broken", null],
    ["externalBackupDir", " /mnt/usb ", " /mnt/usb "],
    // Plain numbers that arrive as junk (an imported collection) keep their default.
    ["fsrsRetention", "high", 0.9],
    ["fsrsRetention", "   ", 0.9],
    ["fsrsMaxInterval", "Infinity", 36500],
    ["dailyNewItemLimit", "12", 12],
    ["contentFontSize", "px", 100],
  ])("%s from %j", (field, text, expected) => {
    expect(parseSettingValue(field, text)).toEqual(expected);
  });

  it("reads the custom palette member by member", () => {
    expect(parseSettingValue("customThemeColors", '{"bg":"red","border":"#000000"}')).toEqual({
      ...defaultSettings.customThemeColors,
      border: "#000000",
    });
    expect(parseSettingValue("customThemeColors", "nope")).toEqual(
      defaultSettings.customThemeColors,
    );
  });

  it("has 89 fields whose keys live in the table the device-key list chooses", () => {
    expect(SETTING_FIELDS).toHaveLength(89);
    const device = SETTING_FIELDS.filter((f) => isLocalSettingKey(settingKeyMap[f]));
    const collection = SETTING_FIELDS.filter((f) => !isLocalSettingKey(settingKeyMap[f]));
    expect(collection.map((f) => settingKeyMap[f]).sort()).toEqual(
      [
        "fsrs_retention",
        "fsrs_max_interval",
        "fsrs_enable_fuzz",
        "fsrs_enable_short_term",
        "fsrs_weights",
        "fsrs_new_card_initial_delay_days",
        "ir_initial_a_factor",
        "ir_a_factor_spread",
        "review_auto_reveal_secs",
        "review_daily_limit",
        "review_daily_new_item_limit",
        "review_daily_topic_limit",
        "review_load_balance",
        "review_random_dispersal",
        "review_items_per_topic",
        "review_break_after",
        "deck_mix_enabled",
        "review_day_start_hour",
        "review_bury_siblings",
        "review_leech_threshold",
        "review_weak_area_threshold",
        "review_weak_area_min_reviews",
        "media_default_rate",
        "add_show_hand_import",
      ].sort(),
    );
    expect(device).toHaveLength(65);
  });
});

describe("writing settings back", () => {
  it.each<[SettingField, unknown, string]>([
    ["fsrsWeights", null, ""],
    ["fsrsWeights", [1, 2.5], "[1,2.5]"],
    ["loadBalance", false, "false"],
    ["uiScale", 1.25, "1.25"],
    [
      "customThemeColors",
      { ...defaultSettings.customThemeColors, bg: "oops" },
      JSON.stringify(defaultSettings.customThemeColors),
    ],
  ])("%s %j as %j", (field, value, text) => {
    expect(serializeSettingValue(field, value as AppSettings[typeof field])).toBe(text);
  });

  it("round-trips every default through its text", () => {
    for (const field of SETTING_FIELDS) {
      const text = serializeSettingValue(field, defaultSettings[field]);
      expect(parseSettingValue(field, text), field).toEqual(defaultSettings[field]);
    }
  });
});

function recordingRoot(): StyleRoot & { vars: Map<string, string>; attrs: Map<string, string> } {
  const vars = new Map<string, string>();
  const attrs = new Map<string, string>();
  return {
    vars,
    attrs,
    setAttribute: (name, value) => void attrs.set(name, value),
    style: {
      setProperty: (name, value) => void vars.set(name, value),
      removeProperty: (name) => {
        const old = vars.get(name) ?? "";
        vars.delete(name);
        return old;
      },
    },
  };
}

describe("applying the appearance", () => {
  it("derives accent colours by theme and contrast", () => {
    const root = recordingRoot();
    applyAppearance(root, { ...defaultSettings, theme: "light", accentColor: "Sky" }, true);
    expect(root.attrs.get("data-theme")).toBe("light");
    expect(root.vars.get("--accent")).toBe("#2d7db3");
    expect(root.vars.get("--accent-contrast")).toBe("#fffdfa");
    applyAppearance(root, { ...defaultSettings, theme: "system", accentColor: "" }, true);
    expect(root.attrs.get("data-theme")).toBe("dark");
    expect(root.vars.has("--accent")).toBe(false);
  });

  it("caps highlight alphas", () => {
    const vars = highlightVariables({
      ...defaultSettings,
      extractHighlightColor: "#102030",
      extractHighlightOpacity: 0.6,
    });
    expect(vars["--extract-highlight-bg"]).toBe("rgba(16, 32, 48, 0.6)");
    expect(vars["--extract-highlight-bg-strong"]).toBe("rgba(16, 32, 48, 0.95)");
    expect(vars["--extract-highlight-border"]).toBe("rgba(16, 32, 48, 0.78)");
    expect(vars["--extract-highlight-border-strong"]).toBe("rgba(16, 32, 48, 0.96)");
  });

  it("sets the custom palette only while it is on", () => {
    const root = recordingRoot();
    applyAppearance(root, { ...defaultSettings, customThemeEnabled: true }, true);
    expect(root.vars.get("--surface-2")).toBe("#251f1b");
    applyAppearance(root, defaultSettings, true);
    expect(root.vars.has("--surface-2")).toBe(false);
    expect(root.vars.has("--shadow")).toBe(false);
  });
});

describe("the frame's settings object", () => {
  it("keeps a change made before the stored settings arrive", () => {
    const holder = createSettingsHolder({ ...defaultSettings });
    holder.change("theme", "light");
    const stored: AppSettings = { ...defaultSettings, theme: "dark", uiScale: 1.5 };
    expect(holder.loaded(stored)).toMatchObject({ theme: "light", uiScale: 1.5 });
    // After the load, changes are ordinary and a later load (none comes) would not pin them.
    expect(holder.change("uiScale", 1.2)).toMatchObject({ theme: "light", uiScale: 1.2 });
    expect(holder.current()).toMatchObject({ theme: "light", uiScale: 1.2 });
  });

  it("takes the stored settings whole when nothing changed before them", () => {
    const holder = createSettingsHolder({ ...defaultSettings });
    const stored: AppSettings = { ...defaultSettings, theme: "dark", uiScale: 1.5 };
    expect(holder.loaded(stored)).toEqual(stored);
  });
});
