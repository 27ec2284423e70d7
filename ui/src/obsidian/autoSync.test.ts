// @vitest-environment jsdom
// Auto-sync against the real host: its watcher sees edits made on disk and
// a sync follows; edits during a sync queue exactly one more.

import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { useHarness } from "../test/harness";
import { startObsidianAutoSync } from "./autoSync";
import { loadObsidianVaults, newObsidianVaultConfig, saveObsidianVaults } from "./config";
import { OBSIDIAN_AUTOSYNC_EVENT, type ObsidianAutosyncStatus } from "./events";
import { syncObsidianVault } from "./sync";

useHarness();

const statuses: ObsidianAutosyncStatus[] = [];
window.addEventListener(OBSIDIAN_AUTOSYNC_EVENT, (e) => statuses.push((e as CustomEvent).detail));

async function waitFor<T>(probe: () => T, ms = 8000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value || Date.now() > end) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}

let stop: (() => void) | null = null;
afterEach(() => stop?.());

describe("startObsidianAutoSync", () => {
  it("syncs a vault after an edit on disk, and once more for edits during a sync", async () => {
    const root = mkdtempSync(join(tmpdir(), "qv-autosync-"));
    writeFileSync(join(root, "n.md"), "Q\n?\nA");
    const vault = newObsidianVaultConfig(root);
    await saveObsidianVaults([vault]);
    let started = 0;
    let release: () => void = () => undefined;
    let gate = Promise.resolve();
    stop = startObsidianAutoSync({
      sync: async (v) => {
        started++;
        await gate;
        return syncObsidianVault(v);
      },
    });
    // The watcher is up once an edit leads to a sync.
    let probes = 0;
    await waitFor(() => {
      if (probes++ % 20 === 0) writeFileSync(join(root, "n.md"), `Q\n?\nA ${probes}`);
      return started > 0;
    }, 10000);
    await waitFor(() => statuses.some((s) => s.status === "synced"));
    expect((await loadObsidianVaults())[0]?.lastSyncedAt).toBeGreaterThan(0);

    gate = new Promise((r) => {
      release = r;
    });
    const before = started;
    writeFileSync(join(root, "n.md"), "Q\n?\nB");
    await waitFor(() => started === before + 1);
    for (let i = 0; i < 3; i++) {
      writeFileSync(join(root, `more-${i}.md`), "x");
      await new Promise((r) => setTimeout(r, 700));
    }
    release();
    await waitFor(() => started === before + 2);
    await new Promise((r) => setTimeout(r, 1000));
    expect(started).toBe(before + 2);
  }, 30000);
});
