// How many restore points are kept: the stored or chosen count read as a
// number, cut to its integer part and held to 3..50 (10 when it is no number).

export const BACKUP_RETENTION_DEFAULT = 10;
export const BACKUP_RETENTION_MIN = 3;
export const BACKUP_RETENTION_MAX = 50;

/** A count or a stored text ("" counts as 0) as the number of backups to keep. */
export function clampBackupRetention(value: number | string): number {
  const n = Math.trunc(typeof value === "number" ? value : Number(value));
  if (!Number.isFinite(n)) return BACKUP_RETENTION_DEFAULT;
  return Math.min(BACKUP_RETENTION_MAX, Math.max(BACKUP_RETENTION_MIN, n));
}
