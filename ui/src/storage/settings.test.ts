import { describe, expect, it } from "vitest";
import { loadSettings } from "../shell/settings/load";
import { useHarness } from "../test/harness";
import { closeCollection, dbExecute, dbSelect, openCollection } from "./connection";
import { LOCAL_SETTING_KEYS } from "./localSettingKeys";
import { getSetting, getSettings, getVideoFolders, setSetting, setVideoFolders } from "./settings";

useHarness();

const rowsOf = (table: string, key: string) =>
  dbSelect(`SELECT value FROM ${table} WHERE key = $1`, [key]);

describe("settings tables", () => {
  it("keeps device keys in local_settings and collection keys in settings, by whole key", async () => {
    for (const [key, table, other] of [
      ["theme", "local_settings", "settings"],
      ["review_daily_limit", "settings", "local_settings"],
      ["themes", "settings", "local_settings"],
    ] as const) {
      await setSetting(key, `${key}-value`);
      expect(await rowsOf(table, key), key).toEqual([{ value: `${key}-value` }]);
      expect(await rowsOf(other, key), key).toEqual([]);
      expect(await getSetting(key)).toBe(`${key}-value`);
    }
    await setSetting("theme", "light");
    expect(await getSetting("theme")).toBe("light");
    expect(await getSetting("never_written")).toBe("");
  });

  it("answers only the keys that have a row, from both tables", async () => {
    await setSetting("theme", "dark");
    await setSetting("review_daily_limit", "50");
    expect(await getSettings(["theme", "review_daily_limit", "never_written"])).toEqual({
      theme: "dark",
      review_daily_limit: "50",
    });
    expect(await getSettings([])).toEqual({});
  });

  it("lets this device's value win when a device key also sits in the shared table", async () => {
    await setSetting("backup_interval_hours", "24");
    await dbExecute("INSERT INTO settings(key, value) VALUES ('backup_interval_hours', '6')");
    await dbExecute("INSERT INTO settings(key, value) VALUES ('update_channel', 'beta')");
    await closeCollection();
    await openCollection();
    expect(await rowsOf("local_settings", "backup_interval_hours")).toEqual([{ value: "24" }]);
    expect(await rowsOf("local_settings", "update_channel")).toEqual([{ value: "beta" }]);
    const shared = await dbSelect<{ key: string }>("SELECT key FROM settings");
    expect(shared.filter((r) => LOCAL_SETTING_KEYS.includes(r.key))).toEqual([]);
  });

  it("reads video folders as a list, and unreadable text as none", async () => {
    expect(await getVideoFolders()).toEqual([]);
    await setVideoFolders(["/media/films", "/home/me/Videos"]);
    expect(await getVideoFolders()).toEqual(["/media/films", "/home/me/Videos"]);
    await setSetting("video_folders", "[not json");
    expect(await getVideoFolders()).toEqual([]);
  });
});

describe("loading the settings object", () => {
  it("parses stored text from both tables and falls back to defaults", async () => {
    const stored: Record<string, string> = {
      ui_scale: "3",
      backup_retention_count: "7.9",
      theme: "Dark",
      review_show_card_stats: "TRUE",
      fsrs_retention: "0.85",
      fsrs_max_interval: "lots",
      review_daily_limit: "NaN",
      appearance_custom_theme_colors: '{"bg":"red","text":"#ABCDEF"}',
      fsrs_weights: "",
      markdown_editor_h2_size: "500",
    };
    for (const [key, value] of Object.entries(stored)) await setSetting(key, value);
    const s = await loadSettings();
    expect(s.uiScale).toBe(2);
    expect(s.backupRetentionCount).toBe(7);
    expect(s.theme).toBe("dark");
    expect(s.showCardStats).toBe(false);
    expect(s.fsrsRetention).toBe(0.85);
    expect(s.fsrsMaxInterval).toBe(36500);
    expect(s.dailyItemLimit).toBe(0);
    expect(s.customThemeColors.bg).toBe("#14110f");
    expect(s.customThemeColors.text).toBe("#ABCDEF");
    expect(s.fsrsWeights).toBeNull();
    expect(s.markdownEditorHeading2Size).toBe(220);
    expect(s.backupIncludeMedia).toBe(true);
  });
});
