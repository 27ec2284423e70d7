// @vitest-environment jsdom
// A sync cut short by the host being killed leaves a sound collection with
// no card row naming a missing item, and the next sync ends where an uncut
// one would have.

import { chmodSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { expect, it } from "vitest";
import { setTransport } from "../platform";
import { type Harness, startHarness, stdioBinary } from "../platform/stdioTransport";
import { closeCollection, dbSelect } from "../storage/connection";
import { checkCollectionFile, collectionPath } from "../storage/testSupport";
import { newObsidianVaultConfig, type ObsidianVaultConfig } from "./config";
import { syncObsidianVault } from "./sync";

const work = mkdtempSync(join(tmpdir(), "qv-sync-cut-"));
const vaultRoot = join(work, "vault");
for (let i = 0; i < 60; i++) {
  mkdirSync(join(vaultRoot, `f${i % 4}`), { recursive: true });
  writeFileSync(
    join(vaultRoot, `f${i % 4}`, `n${i}.md`),
    `#quorvale\n# N${i}\nQ${i}\n?\nA${i}\n\nThe {{c1::x${i}}} y.`,
  );
}

/** A harness whose process id is written down, so the test can kill it. */
function killableHarness(dataHome: string): { harness: Harness; pid: () => number } {
  const pidFile = join(dataHome, "pid");
  const script = join(dataHome, "host.sh");
  writeFileSync(script, `#!/bin/sh\necho $$ > "${pidFile}"\nexec "${stdioBinary()}"\n`);
  chmodSync(script, 0o755);
  const saved = process.env.QV_STDIO_BIN;
  process.env.QV_STDIO_BIN = script;
  try {
    return {
      harness: startHarness({ dataHome }),
      pid: () => Number(readFileSync(pidFile, "utf8")),
    };
  } finally {
    if (saved === undefined) delete process.env.QV_STDIO_BIN;
    else process.env.QV_STDIO_BIN = saved;
  }
}

const figures = async () => ({
  notes: await dbSelect("SELECT relative_path, status FROM obsidian_notes ORDER BY relative_path"),
  cards: await dbSelect(
    "SELECT n.relative_path, c.local_key, c.status, i.fields, i.queue_status FROM obsidian_cards c JOIN obsidian_notes n ON n.id = c.note_id JOIN items i ON i.id = c.item_id ORDER BY 1, 2",
  ),
  sources: await dbSelect("SELECT title FROM sources ORDER BY title"),
});

async function withHost<T>(harness: Harness, run: () => Promise<T>): Promise<T> {
  setTransport(harness.transport);
  try {
    return await run();
  } finally {
    await closeCollection().catch(() => undefined);
    setTransport(null);
    await harness.stop().catch(() => undefined);
  }
}

it("leaves a sound collection when killed mid-sync, and the next sync finishes the job", async () => {
  const vault: ObsidianVaultConfig = { ...newObsidianVaultConfig(vaultRoot), name: "Cut" };
  const reference = await withHost(startHarness(), async () => {
    await syncObsidianVault(vault);
    return figures();
  });

  const dataHome = mkdtempSync(join(work, "data-"));
  const cut = killableHarness(dataHome);
  await withHost(cut.harness, async () => {
    const running = syncObsidianVault(vault).catch((e: unknown) => e);
    for (;;) {
      const [row] = await dbSelect<{ n: number }>("SELECT count(*) AS n FROM obsidian_notes");
      if (Number(row?.n) >= 20) break;
      await new Promise((r) => setTimeout(r, 20));
    }
    process.kill(cut.pid(), "SIGKILL");
    // The sync fails on its next call to the host, which is gone.
    await Promise.race([running, new Promise((r) => setTimeout(r, 5000))]);
  });

  const file = collectionPath(join(dataHome, "com.quorvale.app"));
  expect(checkCollectionFile(file)).toBe("ok");
  const again = await withHost(startHarness({ dataHome }), async () => {
    const [dangling] = await dbSelect<{ n: number }>(
      "SELECT count(*) AS n FROM obsidian_cards c LEFT JOIN items i ON i.id = c.item_id WHERE c.item_id IS NOT NULL AND i.id IS NULL",
    );
    expect(Number(dangling?.n)).toBe(0);
    const partial = await dbSelect<{ n: number }>("SELECT count(*) AS n FROM obsidian_notes");
    expect(Number(partial[0]?.n)).toBeLessThan(60);
    await syncObsidianVault(vault);
    return figures();
  });
  expect(again).toEqual(reference);
}, 120_000);
