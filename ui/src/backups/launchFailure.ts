// What this page load's automatic backup at launch failed with, if it did.
// Set only by that backup, cleared by any later successful backup (or by
// the launch check while automatic backups are off); it lives until the
// page reloads and is what the health check reports first.

let launchFailure: string | null = null;

export function getLaunchFailure(): string | null {
  return launchFailure;
}

export function setLaunchFailure(text: string): void {
  launchFailure = text;
}

export function clearLaunchFailure(): void {
  launchFailure = null;
}
