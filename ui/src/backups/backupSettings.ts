// Backup settings as the backup module reads them: device-local rows of
// `local_settings`, read with the module's own queries.

import { dbSelect } from "../storage/connection";

/** Media backup is on unless the stored text is exactly "false"; a missing row is on. */
export async function isBackupMediaEnabled(): Promise<boolean> {
  const rows = await dbSelect<{ value: unknown }>(
    "SELECT value FROM local_settings WHERE key = 'backup_include_media'",
  );
  return rows.length === 0 || rows[0]?.value !== "false";
}
