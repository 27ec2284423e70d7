// Settings rows: text values under snake_case keys, in `local_settings` for
// device keys and in `settings` for everything that travels with the
// collection. The key is always bound; the table is one of two fixed words.

import { dbExecute, dbSelect } from "./connection";
import { isLocalSettingKey, settingsTableFor } from "./localSettingKeys";

export async function getSetting(key: string): Promise<string> {
  const rows = await dbSelect<{ value: unknown }>(
    `SELECT value FROM ${settingsTableFor(key)} WHERE key = $1`,
    [key],
  );
  const value = rows[0]?.value;
  return value === undefined || value === null ? "" : String(value);
}

/** Only keys that have a row appear in the answer; one query per table, run together. */
export async function getSettings(keys: readonly string[]): Promise<Record<string, string>> {
  if (keys.length === 0) return {};
  const local = keys.filter(isLocalSettingKey);
  const shared = keys.filter((k) => !isLocalSettingKey(k));
  const read = async (table: string, part: string[]) => {
    if (part.length === 0) return [];
    const list = part.map((_, i) => `$${i + 1}`).join(",");
    return dbSelect<{ key: string; value: unknown }>(
      `SELECT key, value FROM ${table} WHERE key IN (${list})`,
      part,
    );
  };
  const results = await Promise.all([read("local_settings", local), read("settings", shared)]);
  const out: Record<string, string> = {};
  for (const row of results.flat()) out[row.key] = row.value == null ? "" : String(row.value);
  return out;
}

export async function setSetting(key: string, value: string): Promise<void> {
  await dbExecute(
    `INSERT INTO ${settingsTableFor(key)}(key, value, modified) VALUES($1, $2, $3) ON CONFLICT(key) DO UPDATE SET value = excluded.value, modified = excluded.modified`,
    [key, value, Date.now()],
  );
}

const VIDEO_FOLDERS_KEY = "video_folders";

/** An empty or unreadable value reads as no folders. */
export async function getVideoFolders(): Promise<string[]> {
  const text = await getSetting(VIDEO_FOLDERS_KEY);
  if (!text) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === "string") : [];
  } catch {
    return [];
  }
}

export async function setVideoFolders(folders: readonly string[]): Promise<void> {
  await setSetting(VIDEO_FOLDERS_KEY, JSON.stringify(folders));
}
