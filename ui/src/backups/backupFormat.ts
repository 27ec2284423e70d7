// The Backups section's choice lists and how it writes intervals, dates and
// sizes.

export const BACKUP_INTERVAL_CHOICES: readonly number[] = [6, 12, 24, 48, 168];
export const BACKUP_RETENTION_CHOICES: readonly number[] = [5, 10, 20, 50];

/** The choices plus the current value, sorted, so a stored value outside the list stays selectable. */
export function choiceOptions(choices: readonly number[], current: number): number[] {
  return [...new Set([...choices, current])].sort((a, b) => a - b);
}

/** "6 hours", "1 day", "2 days", "1 week", "36 hours". */
export function intervalPhrase(hours: number): string {
  if (hours < 24) return `${hours} hours`;
  if (hours === 24) return "1 day";
  if (hours === 168) return "1 week";
  if (hours % 24 === 0) return `${hours / 24} days`;
  return `${hours} hours`;
}

/** "Daily", "Weekly", else "Every " + the phrase. */
export function intervalLabel(hours: number): string {
  if (hours === 24) return "Daily";
  if (hours === 168) return "Weekly";
  return `Every ${intervalPhrase(hours)}`;
}

/** A backup's time in the user's locale: year, short month, day, two-digit hour and minute. */
export function formatBackupDate(timestampSecs: number): string {
  return new Date(timestampSecs * 1000).toLocaleString(undefined, {
    year: "numeric",
    month: "short",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

/** "N KB" below 1,024 KB, else megabytes with one decimal. */
export function formatBackupSize(sizeKb: number): string {
  return sizeKb < 1024 ? `${sizeKb} KB` : `${(sizeKb / 1024).toFixed(1)} MB`;
}

/** "1 restore point", "N restore points". */
export function restorePoints(n: number): string {
  return `${n} restore point${n === 1 ? "" : "s"}`;
}
