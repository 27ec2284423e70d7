// Settings > Backups: the schedule, media backup, the media cleanup, a
// backup on request, the list of restore points and the external folder.
// The screen keeps its own view of the backups' health, recomputed after
// every change that can alter it.

import { useCallback, useEffect, useState } from "react";
import type { SectionProps } from "../contracts/settingsSections";
import { failureText } from "../platform";
import { ConfirmDialog, SettingRow, Switch } from "../shell/settingsArea/controls";
import { BackupTable } from "./BackupTable";
import {
  BACKUP_INTERVAL_CHOICES,
  BACKUP_RETENTION_CHOICES,
  choiceOptions,
  intervalLabel,
  intervalPhrase,
  restorePoints,
} from "./backupFormat";
import { type BackupHealth, checkBackupHealth } from "./backupHealth";
import { safetyBackup } from "./backupRun";
import { ExternalBackupBlock } from "./ExternalBackupBlock";
import { MediaCleanupBlock } from "./MediaCleanupBlock";
import { RestoreButton } from "./RestoreButton";
import { type BackupEntry, listBackups, pruneBackups } from "./snapshots";

const restoreSentence =
  "Restoring a backup brings back the collection and any media that backup needs.";

function HealthWarning({ health }: { health: Extract<BackupHealth, { ok: false }> }) {
  return (
    <div className="settings-backup-warning" role="alert">
      <strong>Backups aren't happening.</strong>{" "}
      {health.reason === "launch-failed"
        ? `This launch's automatic backup failed (${health.detail}).`
        : `Your ${health.detail}.`}{" "}
      Check free disk space (and antivirus exclusions), then try <strong>Back up now</strong> — a
      successful backup clears this warning.
    </div>
  );
}

function StopMediaDialog(props: { onConfirm: () => void; onCancel: () => void }) {
  return (
    <ConfirmDialog
      label="Stop backing up media?"
      onCancel={props.onCancel}
      actions={
        <>
          <button type="button" className="danger" onClick={props.onConfirm}>
            Turn off media backup
          </button>
          <button type="button" className="primary" data-autofocus onClick={props.onCancel}>
            Keep media protected
          </button>
        </>
      }
    >
      <strong>Stop backing up media?</strong>
      <p>
        Your images, occlusion pictures, PDFs and saved articles will no longer be copied into
        backups. If you ever lose them, a backup won't bring them back. Your cards and scheduling
        stay fully protected either way.
      </p>
    </ConfirmDialog>
  );
}

export default function BackupSection(props: SectionProps) {
  const { settings, onUpdate, flash, progress } = props;
  const [entries, setEntries] = useState<BackupEntry[] | null>(null);
  const [health, setHealth] = useState<BackupHealth | null>(null);
  const [askStopMedia, setAskStopMedia] = useState(false);
  const [busy, setBusy] = useState(false);

  const recomputeHealth = useCallback(async () => {
    try {
      setHealth(await checkBackupHealth());
    } catch (error) {
      console.warn("[settings] backups/folders refresh failed:", error);
    }
  }, []);

  const refresh = useCallback(async () => {
    try {
      setEntries(await listBackups());
    } catch (error) {
      setEntries((shown) => shown ?? []);
      console.warn("[settings] backups/folders refresh failed:", error);
    }
    await recomputeHealth();
  }, [recomputeHealth]);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const interval = settings.backupIntervalHours;
  const retention = settings.backupRetentionCount;

  const setAuto = async (on: boolean) => {
    try {
      await onUpdate("backupAutoEnabled", on);
      await recomputeHealth();
      flash(on ? "Automatic backups on." : "Automatic backups off.");
    } catch (error) {
      flash(`Could not update automatic backups: ${failureText(error)}`);
    }
  };

  const setFrequency = async (hours: number) => {
    try {
      await onUpdate("backupIntervalHours", hours);
      await recomputeHealth();
      flash(`Automatic backup frequency set to ${intervalLabel(hours).toLowerCase()}.`);
    } catch (error) {
      flash(`Could not update backup frequency: ${failureText(error)}`);
    }
  };

  const setRetention = async (n: number) => {
    progress("Updating restore points...");
    try {
      await onUpdate("backupRetentionCount", n);
      await pruneBackups(n);
      await refresh();
      flash(`Keeping the newest ${restorePoints(n)}.`);
    } catch (error) {
      flash(`Could not update restore points: ${failureText(error)}`);
    }
  };

  const setIncludeMedia = (on: boolean) => {
    onUpdate("backupIncludeMedia", on).catch((error: unknown) =>
      flash(`Could not update media backup: ${failureText(error)}`),
    );
  };

  const backUpNow = async () => {
    setBusy(true);
    progress("Backing up…");
    try {
      await safetyBackup();
      await refresh();
      flash("Backup saved ✓");
    } catch (error) {
      flash(`Backup failed: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="settings-section settings-backups">
      {health && !health.ok ? <HealthWarning health={health} /> : null}
      <p className="setting-hint muted small">
        {settings.backupAutoEnabled
          ? `Quorvale checks for an automatic backup when it opens. If the newest restore point is older than ${intervalPhrase(interval)}, it saves a compressed snapshot. The newest ${retention} are kept. Use "Back up now" anytime for an extra restore point.`
          : 'Automatic backups are off. Use "Back up now" before big imports, cleanup, restore, or reset actions.'}{" "}
        {restoreSentence}
      </p>
      <SettingRow
        label="Automatic backups"
        hint="Recommended. Creates restore points in the background when Quorvale opens."
      >
        <Switch
          label="Automatic backups"
          checked={settings.backupAutoEnabled}
          onChange={(on) => void setAuto(on)}
        />
      </SettingRow>
      {settings.backupAutoEnabled ? (
        <SettingRow label="Backup frequency" hint="Checked when Quorvale opens">
          <select
            aria-label="Backup frequency"
            value={interval}
            onChange={(event) => void setFrequency(Number(event.target.value))}
          >
            {choiceOptions(BACKUP_INTERVAL_CHOICES, interval).map((h) => (
              <option key={h} value={h}>
                {intervalLabel(h)}
              </option>
            ))}
          </select>
        </SettingRow>
      ) : null}
      <SettingRow
        label="Restore points kept"
        hint="Older restore points are pruned now and after new backups."
      >
        <select
          aria-label="Restore points kept"
          value={retention}
          onChange={(event) => void setRetention(Number(event.target.value))}
        >
          {choiceOptions(BACKUP_RETENTION_CHOICES, retention).map((n) => (
            <option key={n} value={n}>
              {`${n} restore points`}
            </option>
          ))}
        </select>
      </SettingRow>
      <SettingRow
        label="Include media in backups"
        hint="Also protect PDFs, images, audio, saved articles and imported Anki media. Restoring brings missing media back."
      >
        <Switch
          label="Include media in backups"
          checked={settings.backupIncludeMedia}
          onChange={(on) => (on ? setIncludeMedia(true) : setAskStopMedia(true))}
        />
      </SettingRow>
      {askStopMedia ? (
        <StopMediaDialog
          onCancel={() => setAskStopMedia(false)}
          onConfirm={() => {
            setAskStopMedia(false);
            setIncludeMedia(false);
          }}
        />
      ) : null}
      {!settings.backupIncludeMedia ? (
        <div className="settings-backup-media-off">
          ⚠ Media is not being backed up. Your images, PDFs and saved articles won't be recoverable
          from a backup until you turn this back on.
        </div>
      ) : null}
      <p className="setting-hint muted small">
        Note: videos and other files added <strong>by reference</strong> (kept in their original
        location, not copied into the collection) aren't included in backups — keep those files
        where they are, or re-import them to embed a copy.
      </p>
      <MediaCleanupBlock flash={flash} progress={progress} onCleaned={refresh} />
      <div className="settings-backup-actions">
        <button type="button" className="primary" disabled={busy} onClick={() => void backUpNow()}>
          Back up now
        </button>
      </div>
      {entries === null ? (
        <div className="muted">Loading…</div>
      ) : entries.length === 0 ? (
        <div className="muted">No backups yet — click "Back up now" or relaunch the app.</div>
      ) : (
        <BackupTable
          entries={entries}
          rowAction={(entry) => (
            <RestoreButton target={{ name: entry.name }} flash={flash} progress={progress} />
          )}
        />
      )}
      <ExternalBackupBlock {...props} />
    </div>
  );
}
