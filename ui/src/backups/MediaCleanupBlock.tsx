// "Reduce backup size": a dry run of the unused-media cleanup, a dialog
// with what it found, and the real run.

import { useState } from "react";
import { failureText } from "../platform";
import { ConfirmDialog, SettingRow } from "../shell/settingsArea/controls";
import { cleanUnusedMedia, type MediaCleanupReport, previewMediaCleanup } from "./mediaCleanup";
import {
  cleanupConfirmLabel,
  cleanupDialogLines,
  cleanupHasWork,
  cleanupResultText,
  cleanupTexts,
  lastCheckText,
} from "./mediaCleanupText";

export function MediaCleanupBlock(props: {
  flash: (text: string) => void;
  progress: (text: string | null) => void;
  /** Reloads the section's lists after files moved. */
  onCleaned: () => Promise<void>;
}) {
  const { flash, progress, onCleaned } = props;
  const [report, setReport] = useState<MediaCleanupReport | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [busy, setBusy] = useState(false);

  const check = async () => {
    setBusy(true);
    progress(cleanupTexts.checking);
    try {
      const found = await previewMediaCleanup();
      setReport(found);
      if (cleanupHasWork(found)) {
        progress(null);
        setDialogOpen(true);
      } else {
        flash(cleanupTexts.nothingFound);
      }
    } catch (error) {
      flash(cleanupTexts.checkFailed + failureText(error));
    } finally {
      setBusy(false);
    }
  };

  const run = async () => {
    setDialogOpen(false);
    setBusy(true);
    progress(cleanupTexts.moving);
    try {
      const done = await cleanUnusedMedia();
      setReport(done);
      await onCleaned();
      flash(cleanupResultText(done));
    } catch (error) {
      flash(cleanupTexts.runFailed + failureText(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <SettingRow
        label={cleanupTexts.row}
        hint={
          <>
            {cleanupTexts.explain}
            {report ? <div className="settings-cleanup-last">{lastCheckText(report)}</div> : null}
          </>
        }
      >
        <button type="button" disabled={busy} onClick={() => void check()}>
          {cleanupTexts.check}
        </button>
      </SettingRow>
      {dialogOpen && report ? (
        <ConfirmDialog
          label={cleanupTexts.title}
          onCancel={() => setDialogOpen(false)}
          actions={
            <>
              <button type="button" data-autofocus onClick={() => setDialogOpen(false)}>
                Cancel
              </button>
              <button type="button" className="primary" onClick={() => void run()}>
                {cleanupConfirmLabel(report)}
              </button>
            </>
          }
        >
          <strong>{cleanupTexts.title}</strong>
          {cleanupDialogLines(report).map((line) => (
            <p key={line}>{line}</p>
          ))}
        </ConfirmDialog>
      ) : null}
    </>
  );
}
