// Window events of the vault integration: watched syncs report their
// progress, and a settings change asks auto-sync to restart its watchers.

import type { ObsidianSyncResult } from "./sync";

export const OBSIDIAN_AUTOSYNC_EVENT = "quorvale:obsidian-autosync";
export const OBSIDIAN_SETTINGS_CHANGED_EVENT = "quorvale:obsidian-settings-changed";

export interface ObsidianAutosyncStatus {
  vaultId: string;
  status: "syncing" | "synced" | "failed";
  result?: ObsidianSyncResult;
  syncedAt?: number;
  error?: string;
}

export function notifyObsidianSettingsChanged(): void {
  window.dispatchEvent(new Event(OBSIDIAN_SETTINGS_CHANGED_EVENT));
}

export function dispatchAutosyncStatus(detail: ObsidianAutosyncStatus): void {
  window.dispatchEvent(new CustomEvent(OBSIDIAN_AUTOSYNC_EVENT, { detail }));
}
