// The vault commands of the host, typed.

import { invoke } from "../platform";

export interface VaultNoteEntry {
  absolutePath: string;
  relativePath: string;
  modified: number;
  size: number;
}

export interface DiscoveredVault {
  name: string;
  path: string;
  noteCount?: number;
  note_count?: number;
}

export const OBSIDIAN_CHANGED_EVENT = "quorvale:obsidian-changed";

export interface ObsidianChangedPayload {
  root: string;
  paths: string[];
}

export const scanVault = (root: string) =>
  invoke<VaultNoteEntry[]>("obsidian_scan_vault", { root });
export const readVaultNote = (root: string, relativePath: string) =>
  invoke<string>("obsidian_read_note", { root, relativePath });
export const insertEid = (root: string, relativePath: string, eid: string) =>
  invoke<string>("obsidian_insert_eid", { root, relativePath, eid });
export const discoverVaults = () => invoke<DiscoveredVault[]>("obsidian_discover_vaults");
export const startWatcher = (root: string) => invoke<null>("obsidian_start_watcher", { root });
export const stopWatcher = (root: string | null) => invoke<null>("obsidian_stop_watcher", { root });
export const openObsidianUri = (uri: string) => invoke<null>("obsidian_open_uri", { uri });
