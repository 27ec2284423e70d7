// The external backup folder block of the Backups section: choosing and
// clearing the folder, automatic copying, a copy on request, and listing
// the backups of a folder found after a reinstall or a drive failure.

import { useState } from "react";
import type { SectionProps } from "../contracts/settingsSections";
import { dialog, failureText } from "../platform";
import { SettingRow, Switch } from "../shell/settingsArea/controls";
import { BackupTable } from "./BackupTable";
import { listExternalBackups, mirrorBackupsTo } from "./externalBackup";
import { RestoreButton } from "./RestoreButton";
import type { BackupEntry } from "./snapshots";

/** The one folder the dialog answered, or null when cancelled. */
async function chooseFolder(title: string): Promise<string | null> {
  const picked = await dialog.open({ title, directory: true, multiple: false });
  const folder = Array.isArray(picked) ? picked[0] : picked;
  return folder ?? null;
}

export function ExternalBackupBlock(props: SectionProps) {
  const { settings, onUpdate, flash, progress } = props;
  const folder = settings.externalBackupDir;
  const [found, setFound] = useState<{ folder: string; entries: BackupEntry[] } | null>(null);
  const [busy, setBusy] = useState(false);

  const busyWhile = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const choose = () =>
    busyWhile(async () => {
      let chosen: string | null;
      try {
        chosen = await chooseFolder("Choose external backup folder");
        if (chosen === null) return;
        await onUpdate("externalBackupDir", chosen);
      } catch (error) {
        flash(`Couldn't set folder: ${failureText(error)}`);
        return;
      }
      progress("Mirroring to external folder…");
      try {
        const copied = await mirrorBackupsTo(chosen);
        flash(`External backup ready ✓ (${copied} files copied)`);
      } catch (error) {
        flash(`External backup failed: ${failureText(error)}`);
      }
    });

  const clear = () =>
    busyWhile(async () => {
      try {
        await onUpdate("externalBackupDir", "");
      } catch (error) {
        flash(`Couldn't set folder: ${failureText(error)}`);
      }
    });

  const copyNow = () =>
    busyWhile(async () => {
      progress("Backing up to external folder…");
      try {
        const copied = await mirrorBackupsTo(folder);
        flash(`External backup updated ✓ (${copied} new files)`);
      } catch (error) {
        flash(`External backup failed (drive available?): ${failureText(error)}`);
      }
    });

  const findBackups = () =>
    busyWhile(async () => {
      try {
        const chosen = await chooseFolder("Find external backup folder");
        if (chosen === null) return;
        const entries = await listExternalBackups(chosen);
        if (entries.length === 0) {
          setFound(null);
          flash("No Quorvale backups found in that folder.");
          return;
        }
        setFound({ folder: chosen, entries });
      } catch (error) {
        flash(`Couldn't read folder: ${failureText(error)}`);
      }
    });

  return (
    <div className="settings-external-backup">
      <hr />
      <p className="setting-hint muted small">
        <strong>External backup folder.</strong> Copy your backups to another folder — ideally on a{" "}
        <em>different drive</em> or a cloud-synced folder — so your data survives if this drive
        fails. This is off until you choose a folder. Your other files in that folder are never
        touched.
      </p>
      <SettingRow label="Backup folder" hint={folder !== "" ? folder : "Not set"}>
        <button type="button" disabled={busy} onClick={() => void choose()}>
          Choose…
        </button>
        {folder !== "" ? (
          <button type="button" disabled={busy} onClick={() => void clear()}>
            Clear
          </button>
        ) : null}
      </SettingRow>
      {folder !== "" ? (
        <>
          <SettingRow
            label="Copy automatically"
            hint="Copy to the external folder after each backup (recommended). Failures here never affect your normal backups."
          >
            <Switch
              label="Copy automatically"
              checked={settings.externalBackupAuto}
              onChange={(on) => {
                onUpdate("externalBackupAuto", on).catch((error: unknown) =>
                  flash(`Could not update automatic copying: ${failureText(error)}`),
                );
              }}
            />
          </SettingRow>
          <div className="settings-backup-actions">
            <button type="button" disabled={busy} onClick={() => void copyNow()}>
              Back up to external folder now
            </button>
          </div>
        </>
      ) : null}
      <div className="settings-backup-actions">
        <button type="button" disabled={busy} onClick={() => void findBackups()}>
          Restore from external folder…
        </button>
        <span className="muted small">Recover after a reinstall or drive failure.</span>
      </div>
      {found ? (
        <div className="settings-external-list">
          <div className="muted small">{found.folder}</div>
          <BackupTable
            entries={found.entries}
            rowAction={(entry) => (
              <RestoreButton
                target={{ name: entry.name, externalFolder: found.folder }}
                flash={flash}
                progress={progress}
              />
            )}
          />
        </div>
      ) : null}
    </div>
  );
}
