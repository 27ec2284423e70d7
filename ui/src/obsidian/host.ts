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

/** Vault paths as linked → their canonical roots, as scans reported them. */
const resolvedRoots = new Map<string, string>();

/** The vault's notes; also learns the vault's canonical root from them (a linked vault may be a symbolic link). */
export async function scanVault(root: string): Promise<VaultNoteEntry[]> {
  const entries = await invoke<VaultNoteEntry[]>("obsidian_scan_vault", { root });
  const first = entries[0];
  if (first?.absolutePath.endsWith(`/${first.relativePath}`))
    resolvedRoots.set(root, first.absolutePath.slice(0, -(first.relativePath.length + 1)));
  return entries;
}

export const resolvedVaultRoot = (root: string): string | undefined => resolvedRoots.get(root);
export const readVaultNote = (root: string, relativePath: string) =>
  invoke<string>("obsidian_read_note", { root, relativePath });
export const insertEid = (root: string, relativePath: string, eid: string) =>
  invoke<string>("obsidian_insert_eid", { root, relativePath, eid });
export const discoverVaults = () => invoke<DiscoveredVault[]>("obsidian_discover_vaults");
export const startWatcher = (root: string) => invoke<null>("obsidian_start_watcher", { root });
export const stopWatcher = (root: string | null) => invoke<null>("obsidian_stop_watcher", { root });
export const openObsidianUri = (uri: string) => invoke<null>("obsidian_open_uri", { uri });
