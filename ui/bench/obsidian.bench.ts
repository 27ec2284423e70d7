// @vitest-environment jsdom
// Vault figures with the real host: the scan of a generated vault against
// find, the first sync (notes/s), one edit from the change event to the end
// of its sync (split scan/read/parse/write), the watcher's latency against
// inotifywait and its start time (paid on every window focus). The test
// command runs a 1,000-note vault; scripts/bench.sh adds the cached
// 10,000-note one. Prints figures; asserts nothing.

import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { it } from "vitest";
import { newObsidianVaultConfig } from "../src/obsidian/config";
import { type SyncTimings, syncObsidianVault } from "../src/obsidian/sync";
import { invoke, listen, setTransport } from "../src/platform";
import { startHarness } from "../src/platform/stdioTransport";
import { closeCollection } from "../src/storage/connection";
import { benchDataDir } from "./largeCollection";
import { medianMs, timed } from "./timing";

const FULL = process.env.QV_BENCH_FULL !== "0";
const SIZES = FULL ? [1_000, 10_000] : [1_000];
const QUIET_MS = 500;

function note(i: number): string {
  const tag = i % 10 === 0 ? "\ntags: [quorvale]" : "";
  return `---\ntitle: Note ${i}${tag}\n---\n# Note ${i}\n\n${"Some prose about the topic. ".repeat(20)}\n\nWhat is ${i}?\n?\nIt is ${i}.\n\nThe {{c1::answer ${i}}} is here.\n`;
}

/** A vault of `notes` notes in folders of 100 plus a large node_modules; generated once and kept. */
function vaultOf(notes: number): string {
  const root = join(benchDataDir(), `obsidian-vault-${notes}`);
  if (existsSync(join(root, ".complete"))) return root;
  rmSync(root, { recursive: true, force: true });
  mkdirSync(join(root, ".obsidian"), { recursive: true });
  for (let i = 0; i < notes; i++) {
    const folder = join(root, `area ${Math.floor(i / 1000)}`, `part ${Math.floor(i / 100)}`);
    if (i % 100 === 0) mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `note ${i}.md`), note(i));
  }
  for (let p = 0; p < notes / 50; p++) {
    const pkg = join(root, "node_modules", `pkg-${p}`, "lib");
    mkdirSync(pkg, { recursive: true });
    for (let f = 0; f < 10; f++)
      writeFileSync(join(pkg, `file-${f}.${f % 3 === 0 ? "md" : "js"}`), "x");
  }
  writeFileSync(join(root, ".complete"), "");
  return root;
}

const zeroTimings = (): SyncTimings => ({ scan: 0, read: 0, parse: 0, write: 0 });
const fmt = (ms: number) => `${ms.toFixed(1)} ms`;
const splitText = (t: SyncTimings) =>
  Object.entries(t)
    .map(([k, v]) => `${k} ${fmt(v)}`)
    .join(", ");

it("vault scan, first sync, one edit, watcher latency and start", async () => {
  for (const notes of SIZES) {
    const root = vaultOf(notes);
    const harness = startHarness({ dataHome: mkdtempSync(join(benchDataDir(), "obsidian-data-")) });
    setTransport(harness.transport);
    try {
      const scan = await medianMs(3, () => invoke("obsidian_scan_vault", { root }));
      const find = await medianMs(3, async () =>
        execFileSync("find", [root, "-name", "*.md", "-printf", "%s %T@\\n"], {
          maxBuffer: 1 << 28,
        }),
      );
      console.log(
        `[obsidian] ${notes} notes: scan ${fmt(scan)}, find ${fmt(find)}, ratio ${(scan / find).toFixed(2)}`,
      );

      // The watcher runs before the first sync, as auto-sync starts it.
      const [start] = await timed(() => invoke("obsidian_start_watcher", { root }));
      const watchedSince = Date.now();
      console.log(`[obsidian] ${notes} notes: watcher start ${fmt(start)}`);

      const vault = { ...newObsidianVaultConfig(root), name: "Bench" };
      const firstSplit = zeroTimings();
      const [first] = await timed(() => syncObsidianVault(vault, { timings: firstSplit }));
      console.log(
        `[obsidian] ${notes} notes: first sync ${fmt(first)} (goal under ${fmt((notes / 10_000) * 15_000)}), ${((notes * 1000) / first).toFixed(0)} notes/s (${splitText(firstSplit)}); find over the vault ${fmt(find)}`,
      );

      // One edit: from the write to the change event, then the sync it
      // starts with the event's paths, as auto-sync runs it; then the same
      // edit again synced with a whole scan ("Sync now").
      const edited = join(root, "area 0", "part 0", "note 1.md");
      const edit = async (changes: boolean) => {
        const changed = new Promise<[number, string[]]>((resolve) => {
          void listen<{ paths: string[] }>("quorvale:obsidian-changed", (p) =>
            resolve([performance.now(), p.paths]),
          );
        });
        const written = performance.now();
        writeFileSync(edited, `${note(1)}\nAn edit at ${Date.now()}.\n`);
        const [eventAt, paths] = await changed;
        const timings = zeroTimings();
        const [sync] = await timed(() =>
          syncObsidianVault(vault, {
            timings,
            ...(changes ? { changes: { paths, watchedSince } } : {}),
          }),
        );
        return { toEvent: eventAt - written, sync, split: splitText(timings) };
      };
      const watched = await edit(true);
      const scanned = await edit(false);
      console.log(
        `[obsidian] ${notes} notes: edit to event ${fmt(watched.toEvent)} (${fmt(watched.toEvent - QUIET_MS)} past the quiet), edit synced in ${fmt(watched.sync)} (goal under 100 ms; ${watched.split}); with a whole scan ${fmt(scanned.sync)} (${scanned.split}); find over the vault ${fmt(find)}; event to sync end ${fmt(watched.toEvent - QUIET_MS + watched.sync)} past the quiet`,
      );

      // Watcher latency against inotifywait on the same folder.
      const folder = join(root, "area 0", "part 1");
      const watch = spawn("inotifywait", ["-q", "-e", "close_write", folder], {
        stdio: ["ignore", "pipe", "ignore"],
      });
      await new Promise((r) => setTimeout(r, 300));
      const seen = new Promise<number>((resolve) =>
        watch.stdout.once("data", () => resolve(performance.now())),
      );
      const hostSeen = new Promise<number>((resolve) => {
        void listen("quorvale:obsidian-changed", () => resolve(performance.now()));
      });
      const at = performance.now();
      writeFileSync(join(folder, "note 101.md"), `${note(101)}\nlatency\n`);
      const [tool, host] = await Promise.all([seen, hostSeen]);
      watch.kill();
      console.log(
        `[obsidian] watcher latency ${fmt(host - at - QUIET_MS)} past the quiet, inotifywait ${fmt(tool - at)}`,
      );
      await invoke("obsidian_stop_watcher", { root: null });
    } finally {
      await closeCollection().catch(() => undefined);
      setTransport(null);
      await harness.stop();
    }
  }
});
