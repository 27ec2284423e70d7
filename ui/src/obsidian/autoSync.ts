// Auto-sync: a host watcher on every linked vault that is not paused, and a
// sync of a vault whenever the host reports a change in it, one sync per
// vault at a time with at most one queued re-run. The notes the host named
// go along to the sync, which may then read just those. Watchers are
// restarted on every settings change and whenever the window gains focus.

import { listen, type UnlistenFn } from "../platform";
import { loadObsidianVaults, type ObsidianVaultConfig, saveObsidianVaults } from "./config";
import { dispatchAutosyncStatus, OBSIDIAN_SETTINGS_CHANGED_EVENT } from "./events";
import {
  OBSIDIAN_CHANGED_EVENT,
  type ObsidianChangedPayload,
  resolvedVaultRoot,
  startWatcher,
  stopWatcher,
} from "./host";
import { type ObsidianSyncResult, type SyncOptions, syncObsidianVault } from "./sync";

export interface AutoSyncDeps {
  sync: (vault: ObsidianVaultConfig, options?: SyncOptions) => Promise<ObsidianSyncResult>;
}

/** A path compared across its spellings: "\" as "/", no trailing "/", no "\\?\" prefix, lower case. */
export function normalizeVaultRoot(path: string): string {
  let p = path.replace(/\\/g, "/").replace(/\/+$/, "");
  if (p.startsWith("//?/UNC/")) p = `//${p.slice(8)}`;
  else if (p.startsWith("//?/")) p = p.slice(4);
  return p.toLowerCase();
}

const lastSegment = (path: string) => normalizeVaultRoot(path).split("/").pop() ?? "";

/**
 * The vault a change event names: by its stored path, else by a resolved root
 * that an earlier scan reported for it (a vault linked through a symbolic
 * link), else by the one vault whose folder has the root's last name.
 */
export function findVaultForRoot(
  vaults: readonly ObsidianVaultConfig[],
  root: string,
  resolved: (path: string) => string | undefined = resolvedVaultRoot,
): ObsidianVaultConfig | null {
  const key = normalizeVaultRoot(root);
  const byPath =
    vaults.find((v) => normalizeVaultRoot(v.path) === key) ??
    vaults.find((v) => normalizeVaultRoot(resolved(v.path) ?? "") === key);
  if (byPath) return byPath;
  const byName = vaults.filter((v) => lastSegment(v.path) === lastSegment(root));
  return byName.length === 1 ? (byName[0] ?? null) : null;
}

let running: (() => void) | null = null;

export function startObsidianAutoSync(
  deps: AutoSyncDeps = { sync: syncObsidianVault },
): () => void {
  running?.();
  let stopped = false;
  let kept: ObsidianVaultConfig[] = [];
  let unlisten: UnlistenFn | null = null;
  let restarts: Promise<void> = Promise.resolve();
  const syncing = new Set<string>();
  const rerun = new Set<string>();
  // When each vault's watcher was last known to run (by path), and the
  // notes reported changed per vault that no sync has taken yet.
  const watchedSince = new Map<string, number>();
  const changed = new Map<string, Set<string>>();

  const restart = () => {
    restarts = restarts
      .catch(() => undefined)
      .then(async () => {
        if (stopped) return;
        let vaults: ObsidianVaultConfig[] = [];
        try {
          vaults = await loadObsidianVaults();
        } catch (error) {
          console.error("[obsidian] load vault settings failed:", error);
        }
        kept = vaults.filter((v) => !v.paused);
        watchedSince.clear();
        try {
          await stopWatcher(null);
        } catch (error) {
          console.error("[obsidian] stop watcher failed:", error);
        }
        for (const vault of kept) {
          if (stopped) return;
          try {
            await startWatcher(vault.path);
            watchedSince.set(vault.path, Date.now());
          } catch (error) {
            console.error("[obsidian] watcher failed:", error);
          }
        }
      });
  };

  const syncVault = async (vaultId: string): Promise<void> => {
    if (stopped) return;
    if (syncing.has(vaultId)) {
      rerun.add(vaultId);
      return;
    }
    const vault = kept.find((v) => v.id === vaultId);
    if (!vault) return;
    syncing.add(vaultId);
    dispatchAutosyncStatus({ vaultId, status: "syncing" });
    // The changes reported so far go to this sync; later ones to the next.
    const paths = changed.get(vaultId);
    changed.delete(vaultId);
    const since = watchedSince.get(vault.path);
    try {
      const result = await deps.sync(
        vault,
        paths && since !== undefined ? { changes: { paths: [...paths], watchedSince: since } } : {},
      );
      const syncedAt = Date.now();
      const saved = (await loadObsidianVaults()).map((v) =>
        v.id === vaultId ? { ...v, lastSyncedAt: syncedAt } : v,
      );
      await saveObsidianVaults(saved);
      kept = saved.filter((v) => !v.paused);
      dispatchAutosyncStatus({ vaultId, status: "synced", result, syncedAt });
    } catch (error) {
      console.error("[obsidian] watched sync failed:", error);
      dispatchAutosyncStatus({
        vaultId,
        status: "failed",
        error: error instanceof Error ? error.message : String(error),
      });
    } finally {
      syncing.delete(vaultId);
      if (rerun.delete(vaultId) && !stopped) setTimeout(() => void syncVault(vaultId), 0);
    }
  };

  const onChanged = (payload: ObsidianChangedPayload) => {
    if (stopped) return;
    const vault = findVaultForRoot(kept, payload.root);
    if (!vault) return;
    const paths = changed.get(vault.id) ?? new Set<string>();
    for (const path of payload.paths) paths.add(path);
    changed.set(vault.id, paths);
    void syncVault(vault.id);
  };

  window.addEventListener(OBSIDIAN_SETTINGS_CHANGED_EVENT, restart);
  window.addEventListener("focus", restart);
  listen<ObsidianChangedPayload>(OBSIDIAN_CHANGED_EVENT, onChanged).then(
    (un) => {
      if (stopped) un();
      else {
        unlisten = un;
        restart();
      }
    },
    (error) => {
      console.error("[obsidian] watch event listener failed:", error);
      if (!stopped) restart();
    },
  );

  const stop = () => {
    if (stopped) return;
    stopped = true;
    window.removeEventListener(OBSIDIAN_SETTINGS_CHANGED_EVENT, restart);
    window.removeEventListener("focus", restart);
    unlisten?.();
    stopWatcher(null).catch((error) => console.error("[obsidian] stop watcher failed:", error));
    if (running === stop) running = null;
  };
  running = stop;
  return stop;
}
