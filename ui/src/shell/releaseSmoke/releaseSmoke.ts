// The release smoke-test run, loaded on demand by the start-up: the seed
// phase fills a separate collection and checks it; the verify phase (a later
// start, perhaps of a newer build) checks it again. Any failure becomes a
// report with ok false, which the host writes like a success.

import { appDataDirCached } from "../../media/mediaStore";
import { dbSelect } from "../../storage/connection";
import { readManifest } from "./manifest";
import type { ReleaseSmokeConfig } from "./releaseSmokeConfig";
import { seedReleaseSmoke } from "./seed";
import { verifySmokeCollection } from "./verify";

export async function runReleaseSmoke(config: ReleaseSmokeConfig): Promise<unknown> {
  const appDataDir = await appDataDirCached();
  const base = { phase: config.phase, runId: config.runId, dbName: config.dbName, appDataDir };
  try {
    if (!config.enabled) throw new Error("release smoke was not enabled");
    if (config.phase !== "seed" && config.phase !== "verify") {
      throw new Error(`unknown smoke phase: ${config.phase}`);
    }
    const manifest =
      config.phase === "seed"
        ? await seedReleaseSmoke(config.runId, config.dbName)
        : await readManifest(config.runId);
    await verifySmokeCollection(manifest);
    const [count] = await dbSelect<{ n: number }>("SELECT count(*) AS n FROM review_log");
    return {
      ok: true,
      ...base,
      backupName: manifest.backupName,
      sources: manifest.sources.length,
      reviewLogs: Number(count?.n ?? 0),
    };
  } catch (error) {
    return {
      ok: false,
      ...base,
      error: error instanceof Error ? error.message : String(error),
      stack: error instanceof Error ? error.stack : undefined,
    };
  }
}
