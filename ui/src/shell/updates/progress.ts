// What an install is doing, as the chip and the panel show it.

export type UpdateStage = "backup" | "download" | "install" | "relaunch";

export interface UpdateProgress {
  stage: UpdateStage;
  pct: number | null;
}

export function updateProgressLabel(progress: UpdateProgress | null): string {
  if (!progress) return "Updating...";
  switch (progress.stage) {
    case "backup":
      return "Creating safety backup...";
    case "download":
      return progress.pct === null ? "Downloading update..." : `Downloading... ${progress.pct}%`;
    case "install":
      return "Installing update...";
    case "relaunch":
      return "Restarting...";
  }
}

/** The percentage of a download: whole numbers, never past 100; null without a length. */
export function downloadPercent(received: number, length: number | null): number | null {
  if (length === null || length <= 0) return null;
  return Math.min(100, Math.round((received * 100) / length));
}
