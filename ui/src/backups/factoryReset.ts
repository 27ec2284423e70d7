// Factory resets from the page. The page lets go of the collection, the host
// deletes the files, and the program starts anew on an empty collection.
// The normal reset takes a safety backup first; the full one erases the
// internal backups too, so a backup taken first would be erased with them.

import { invoke } from "../platform";
import { closeCollection } from "../storage/connection";
import { collectionDbName } from "../storage/dbName";
import { safetyBackup } from "./backupRun";
import { relaunchApp } from "./restore";

/** A failure at any step stops there; what was done stays done. */
export async function factoryReset(): Promise<void> {
  await safetyBackup();
  await closeCollection();
  await invoke("factory_reset", { dbName: collectionDbName() });
  await relaunchApp();
}

export async function factoryResetIncludingBackups(): Promise<void> {
  await closeCollection();
  await invoke("factory_reset_including_backups", { dbName: collectionDbName() });
  await relaunchApp();
}
