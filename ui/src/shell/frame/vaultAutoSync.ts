// Vault watchers and watched syncs start once the page is idle after
// start-up. The auto-sync module loads on demand; a failure to load or start
// it is logged and leaves the rest of the program running.

import { whenIdle } from "./whenIdle";

type AutoSyncModule = { startObsidianAutoSync: () => () => void };

/** Starts the vault auto-sync when idle; the returned function cancels or stops it. */
export function startVaultAutoSyncWhenIdle(
  load: () => Promise<AutoSyncModule> = () => import("../../obsidian/autoSync"),
  idle: (run: () => void, timeout: number) => () => void = whenIdle,
): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  const cancel = idle(() => {
    load()
      .then(({ startObsidianAutoSync }) => {
        if (!gone) stop = startObsidianAutoSync();
      })
      .catch((error: unknown) => console.warn("[obsidian] auto-sync startup failed:", error));
  }, 1200);
  return () => {
    gone = true;
    cancel();
    stop?.();
  };
}
