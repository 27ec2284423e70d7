// The page's start-up, in its fixed order: the release smoke-test
// configuration, the readers' registration point, opening the collection,
// the stored keyboard overrides; then the frame (or the smoke run). A failure
// records a diagnostics entry and ends on the error screen.

import { ensureCollectionOpen } from "../storage/connection";
import { configureReleaseSmokeDb } from "../storage/dbName";
import { getSetting } from "../storage/settings";
import { recordDiagnosticLater } from "./diagnosticsLazy";
import { applyKeyOverrides, keybindingOverridesKey, parseKeyOverrides } from "./keybindings";
import {
  fetchReleaseSmokeConfig,
  finishReleaseSmoke,
  type ReleaseSmokeConfig,
} from "./releaseSmoke/releaseSmokeConfig";

export type StartupOutcome = "ready" | "smoke" | "error";

export type ReleaseSmokeRunner = (config: ReleaseSmokeConfig) => Promise<unknown>;

export interface StartupHooks {
  /** Shows the smoke-test screen with its message. */
  onSmoke?: (message: string) => void;
  /** Loads the release smoke-test runner; a build without one fails the smoke run. */
  loadReleaseSmoke?: () => Promise<ReleaseSmokeRunner>;
  /** Registers the readers, before the collection opens. */
  registerReaders?: () => void;
}

async function readKeyOverrides(): Promise<string> {
  try {
    return await getSetting(keybindingOverridesKey);
  } catch {
    return "";
  }
}

function smokeFailureReport(config: ReleaseSmokeConfig, error: unknown) {
  return {
    ok: false,
    phase: config.phase,
    runId: config.runId,
    dbName: config.dbName,
    error: error instanceof Error ? error.message : String(error),
    stack: error instanceof Error ? error.stack : undefined,
  };
}

function missingSmokeRunner(): Promise<ReleaseSmokeRunner> {
  return Promise.reject(new Error("release smoke runner is not part of this build"));
}

export async function runStartup(hooks: StartupHooks = {}): Promise<StartupOutcome> {
  const config = await fetchReleaseSmokeConfig();
  try {
    if (config.enabled) {
      configureReleaseSmokeDb(config.dbName);
      hooks.onSmoke?.(`Running release smoke (${config.phase})...`);
    }
    hooks.registerReaders?.();
    await ensureCollectionOpen();
    applyKeyOverrides(parseKeyOverrides(await readKeyOverrides()));
    if (config.enabled) {
      const runReleaseSmoke = await (hooks.loadReleaseSmoke ?? missingSmokeRunner)();
      await finishReleaseSmoke(await runReleaseSmoke(config));
      return "smoke";
    }
    return "ready";
  } catch (error) {
    await recordDiagnosticLater({
      event: "storage_startup_failure",
      area: "storage_startup",
      error,
    });
    if (config.enabled) {
      await finishReleaseSmoke(smokeFailureReport(config, error)).catch(() => undefined);
    }
    return "error";
  }
}
