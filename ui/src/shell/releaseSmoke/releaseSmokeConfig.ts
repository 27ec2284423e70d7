// The host's release smoke-test configuration as the page's start-up reads
// it. Any failure of the command (also its absence) means a normal start.

import { invoke } from "../../platform";

export interface ReleaseSmokeConfig {
  enabled: boolean;
  phase: string;
  runId: string;
  dbName: string;
  artifactDir: string;
}

export const disabledReleaseSmokeConfig: ReleaseSmokeConfig = Object.freeze({
  enabled: false,
  phase: "",
  runId: "",
  dbName: "",
  artifactDir: "",
});

export async function fetchReleaseSmokeConfig(): Promise<ReleaseSmokeConfig> {
  try {
    const config = await invoke<ReleaseSmokeConfig>("release_smoke_config");
    return config && typeof config === "object" && config.enabled === true
      ? config
      : disabledReleaseSmokeConfig;
  } catch {
    return disabledReleaseSmokeConfig;
  }
}

export function finishReleaseSmoke(report: unknown): Promise<void> {
  return invoke<void>("release_smoke_finish", { report });
}
