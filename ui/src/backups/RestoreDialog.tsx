// The confirmation before a backup is restored, from the app's own list or
// from an external folder's. Confirming starts the restore, which takes a
// safety backup first and restarts the program when it is done.

import { failureText } from "../platform";
import { ConfirmDialog } from "../shell/settingsArea/controls";
import { formatBackupDate } from "./backupFormat";
import { restoreBackup, restoreFromExternal } from "./restore";

/** The backup's date as the list shows it, or its bare name when it starts with no number. */
export function restoreDialogDate(name: string): string {
  const digits = /^\d+/.exec(name);
  return digits ? formatBackupDate(Number(digits[0])) : name;
}

export interface RestoreTarget {
  name: string;
  /** The folder chosen for "Restore from external folder…"; absent for the app's own backups. */
  externalFolder?: string;
}

export function RestoreDialog(props: {
  target: RestoreTarget;
  onClose: () => void;
  flash: (text: string) => void;
  progress: (text: string | null) => void;
}) {
  const { target, onClose, flash, progress } = props;
  const external = target.externalFolder !== undefined;

  const restore = async () => {
    onClose();
    progress(
      external
        ? "Creating safety backup, then restoring from external backup… app will restart."
        : "Creating safety backup, then restoring… app will restart.",
    );
    try {
      if (target.externalFolder !== undefined)
        await restoreFromExternal(target.externalFolder, target.name);
      else await restoreBackup(target.name);
    } catch (error) {
      flash(`Restore failed: ${failureText(error)}`);
    }
  };

  const title = external ? "Restore from external backup?" : "Restore this backup?";
  return (
    <ConfirmDialog
      label={title}
      onCancel={onClose}
      actions={
        <>
          <button type="button" className="danger" onClick={() => void restore()}>
            Restore
          </button>
          <button type="button" data-autofocus onClick={onClose}>
            Cancel
          </button>
        </>
      }
    >
      <strong>{title}</strong>
      <p className="muted">{restoreDialogDate(target.name)}</p>
      <p>
        {external
          ? "Your current collection will be backed up first, then overwritten and media recovered. The app will restart."
          : "Your current collection will be backed up first, then overwritten. The app will restart."}
      </p>
    </ConfirmDialog>
  );
}
