// Checking for an update on the device's channel and installing it: a
// safety backup first, then download and install by the host, then a
// restart into the new version. One install runs at a time; whoever asks
// while it runs joins it and hears its progress.

import { safetyBackup } from "../../backups/backupRun";
import { type HostUpdate, processControl, updater } from "../../platform";
import { recordDiagnosticLater } from "../diagnosticsLazy";
import { readUpdateChannel, type UpdateChannel, updateMatchesChannel } from "./channel";
import { downloadPercent, type UpdateProgress } from "./progress";

export interface AvailableUpdate {
  version: string;
  channel: UpdateChannel;
  installAndRelaunch: (onProgress: (progress: UpdateProgress) => void) => Promise<void>;
}

/** "stable" is the updater's own check; the other channels the host's channel check. */
export function checkUpdateChannel(channel: UpdateChannel): Promise<HostUpdate | null> {
  return channel === "stable" ? updater.check() : updater.checkChannel(channel);
}

let checkFailureRecorded = false;

/** The first failed check of a page load leaves one diagnostics entry. */
function recordCheckFailure(error: unknown, channel: UpdateChannel): void {
  if (checkFailureRecorded) return;
  checkFailureRecorded = true;
  void recordDiagnosticLater({
    event: "updater_check_failure",
    area: "updater",
    error,
    updater: { event: "check_failed", channel },
  });
}

/** As checkForAppUpdate, but a failed check fails (the Settings panel says so). */
export async function findAppUpdate(): Promise<AvailableUpdate | null> {
  const channel = await readUpdateChannel();
  try {
    const update = await checkUpdateChannel(channel);
    if (!update || !updateMatchesChannel(update.rawJson, channel)) return null;
    return {
      version: update.version,
      channel,
      installAndRelaunch: (onProgress) => installAndRelaunch(update, channel, onProgress),
    };
  } catch (error) {
    recordCheckFailure(error, channel);
    throw error;
  }
}

/** Null when there is no update, and also when the check failed. */
export async function checkForAppUpdate(): Promise<AvailableUpdate | null> {
  try {
    return await findAppUpdate();
  } catch {
    return null;
  }
}

interface RunningInstall {
  promise: Promise<void>;
  listeners: Array<(progress: UpdateProgress) => void>;
  last: UpdateProgress | null;
}

let running: RunningInstall | null = null;

function report(install: RunningInstall, progress: UpdateProgress): void {
  install.last = progress;
  for (const listener of install.listeners) {
    try {
      listener(progress);
    } catch {
      // a listener's own failure is not the install's
    }
  }
}

async function runInstall(install: RunningInstall, update: HostUpdate, channel: UpdateChannel) {
  try {
    report(install, { stage: "backup", pct: null });
    await safetyBackup();
    let length: number | null = null;
    let received = 0;
    await updater.downloadAndInstall(update.rid, (event) => {
      if (event.event === "Started") {
        length = event.contentLength;
        report(install, { stage: "download", pct: downloadPercent(0, length) });
      } else if (event.event === "Progress") {
        received += event.chunkLength;
        report(install, { stage: "download", pct: downloadPercent(received, length) });
      } else {
        report(install, { stage: "install", pct: null });
      }
    });
    report(install, { stage: "relaunch", pct: null });
    await processControl.relaunch();
  } catch (error) {
    void recordDiagnosticLater({
      event: "updater_install_failure",
      area: "updater",
      error,
      updater: {
        event: "install_failed",
        channel,
        targetVersion: update.version,
        stage: install.last?.stage,
        progressPercent: install.last?.pct ?? undefined,
      },
    });
    throw error;
  }
}

export function installAndRelaunch(
  update: HostUpdate,
  channel: UpdateChannel,
  onProgress: (progress: UpdateProgress) => void,
): Promise<void> {
  if (running) {
    running.listeners.push(onProgress);
    if (running.last) onProgress(running.last);
    return running.promise;
  }
  const install: RunningInstall = {
    promise: Promise.resolve(),
    listeners: [onProgress],
    last: null,
  };
  running = install;
  install.promise = runInstall(install, update, channel).finally(() => {
    if (running === install) running = null;
  });
  return install.promise;
}
