// Update checks from the page against the real host and a loopback feed:
// the device's channel picks the manifest, a manifest published on another
// channel is not offered, failures answer null and leave one diagnostics
// entry per page load. Plus the pure rules the chip and panel show.

import { type ChildProcess, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { paths } from "../../platform";
import { setSetting } from "../../storage/settings";
import { useHarness } from "../../test/harness";
import { readDiagnosticLog } from "../diagnostics";
import { checkForAppUpdate } from "./appUpdate";
import { normalizeUpdateChannel, updateMatchesChannel } from "./channel";
import { downloadPercent, updateProgressLabel } from "./progress";

useHarness();

const feedServer = resolve(import.meta.dirname, "../../../../host/tests/updater/feed_server.py");
// Any minisign public key: a check needs one configured, never uses it.
const PUBKEY = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";

function manifest(version: string, channel?: string) {
  return JSON.stringify({
    version,
    notes: "n",
    pub_date: "2026-12-01T00:00:00Z",
    ...(channel === undefined ? {} : { channel }),
    platforms: { "linux-x86_64": { url: "http://127.0.0.1:1/p.zip", signature: "x" } },
  });
}

describe("checking the device's channel", () => {
  let feed: string;
  let server: ChildProcess;
  let port = 0;

  beforeAll(async () => {
    feed = mkdtempSync(join(tmpdir(), "qv-feed-"));
    server = spawn("python3", [feedServer, feed], { stdio: ["ignore", "pipe", "inherit"] });
    const first = await new Promise<string>((done) =>
      createInterface({ input: server.stdout as NodeJS.ReadableStream }).once("line", done),
    );
    port = Number(first);
    const appData = await paths.appDataDir();
    mkdirSync(appData, { recursive: true });
    writeFileSync(
      join(appData, "updater.json"),
      JSON.stringify({ endpoint: `http://127.0.0.1:${port}/`, pubkey: PUBKEY }),
    );
  });
  afterAll(() => {
    server?.kill();
    rmSync(feed, { recursive: true, force: true });
  });

  it.each([
    // stored channel, file written, its manifest, offered version
    ["beta", "latest-beta.json", manifest("99.0.0", "beta"), "99.0.0"],
    ["beta", "latest-beta.json", manifest("99.0.0", "stable"), null],
    ["beta", "latest-beta.json", manifest("99.0.0"), null],
    ["", "latest.json", manifest("98.0.0"), "98.0.0"],
    ["nightly", "latest.json", manifest("98.0.0", "beta"), null],
    ["internal", "latest-internal.json", manifest("97.0.0", "internal"), "97.0.0"],
    ["beta", "latest-beta.json", manifest("0.0.1", "beta"), null],
  ])("channel %j reading %s", async (stored, file, body, offered) => {
    await setSetting("update_channel", stored);
    writeFileSync(join(feed, file), body);
    const update = await checkForAppUpdate();
    expect(update?.version ?? null).toBe(offered);
    if (update) expect(update.channel).toBe(normalizeUpdateChannel(stored));
  });

  it("answers null on failures and records the first one only", async () => {
    await setSetting("update_channel", "beta");
    rmSync(join(feed, "latest-beta.json"), { force: true });
    expect(await checkForAppUpdate()).toBeNull();
    expect(await checkForAppUpdate()).toBeNull();
    // Recording runs in the background: wait for it, then make sure no second came.
    const failures = async () =>
      (await readDiagnosticLog())
        .split("\n")
        .filter((line) => line.includes("Update check failure"));
    await expect.poll(failures, { timeout: 3000 }).toHaveLength(1);
    await new Promise((r) => setTimeout(r, 300));
    const lines = await failures();
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain('"channel":"beta"');
  });
});

describe("update rules", () => {
  it("reads a manifest's channel, blank or missing as stable", () => {
    expect(updateMatchesChannel({ channel: "  " }, "stable")).toBe(true);
    expect(updateMatchesChannel({}, "stable")).toBe(true);
    expect(updateMatchesChannel(null, "beta")).toBe(false);
    expect(updateMatchesChannel({ channel: "beta" }, "stable")).toBe(false);
  });

  it.each([
    [null, "Updating..."],
    [{ stage: "backup", pct: null }, "Creating safety backup..."],
    [{ stage: "download", pct: null }, "Downloading update..."],
    [{ stage: "download", pct: downloadPercent(0, 1000) }, "Downloading... 0%"],
    [{ stage: "download", pct: downloadPercent(1337, 1000) }, "Downloading... 100%"],
    [{ stage: "download", pct: downloadPercent(5, 1000) }, "Downloading... 1%"],
    [{ stage: "install", pct: null }, "Installing update..."],
    [{ stage: "relaunch", pct: null }, "Restarting..."],
  ] as const)("labels %j", (progress, label) => {
    expect(updateProgressLabel(progress)).toBe(label);
  });
});
