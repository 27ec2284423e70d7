// Settings > Export & Import: the whole collection (database and media
// store) out to one zip, or in from one, replacing what is here.

import { useState } from "react";
import type { SectionProps } from "../contracts/settingsSections";
import { dialog, failureText } from "../platform";
import { ConfirmDialog } from "../shell/settingsArea/controls";
import { defaultExportName, exportCollection, importCollection } from "./portable";

const ZIP_FILTER = [{ name: "Quorvale Collection", extensions: ["zip"] }];

function ImportConfirm(props: { path: string; onImport: () => void; onCancel: () => void }) {
  return (
    <ConfirmDialog
      label="Import this collection?"
      onCancel={props.onCancel}
      actions={
        <>
          <button type="button" className="danger" onClick={props.onImport}>
            Import and restart
          </button>
          <button type="button" data-autofocus onClick={props.onCancel}>
            Cancel
          </button>
        </>
      }
    >
      <strong>Import this collection?</strong>
      <p className="muted small">{props.path}</p>
      <p>
        This will verify the zip, back up your current collection, then replace collection.db and
        media/.
      </p>
    </ConfirmDialog>
  );
}

export default function TransferSection(props: SectionProps) {
  const { flash, progress } = props;
  const [busy, setBusy] = useState(false);
  const [pendingImport, setPendingImport] = useState<string | null>(null);

  const exportNow = async () => {
    try {
      // The dialog's own failure is an export failure too, not a silent one.
      const dest = await dialog.save({
        title: "Export collection",
        filters: ZIP_FILTER,
        defaultPath: defaultExportName(),
      });
      if (dest === null) return;
      setBusy(true);
      progress("Exporting…");
      await exportCollection(dest);
      flash("Export complete ✓");
    } catch (error) {
      flash(`Export failed: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const chooseImport = async () => {
    try {
      const picked = await dialog.open({
        title: "Import collection",
        filters: ZIP_FILTER,
        multiple: false,
      });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (path) setPendingImport(path);
    } catch (error) {
      flash(`Import failed: ${failureText(error)}`);
    }
  };

  const importNow = async (path: string) => {
    setPendingImport(null);
    setBusy(true);
    progress("Verifying import and creating safety backup… app will restart.");
    try {
      await importCollection(path);
    } catch (error) {
      flash(`Import failed: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="settings-section settings-transfer">
      <p className="setting-hint muted small">
        Export your collection as a zip: <strong>collection.db + media/</strong>. Videos are not
        included — move your video folders separately and use Re-link all. Import replaces the
        current collection — back up first.
      </p>
      <div className="settings-transfer-card">
        <div className="settings-transfer-title">Export collection</div>
        <div className="muted small">collection.db + media/ → .zip</div>
        <button type="button" className="primary" disabled={busy} onClick={() => void exportNow()}>
          Export…
        </button>
      </div>
      <div className="settings-transfer-card">
        <div className="settings-transfer-title">Import collection</div>
        <div className="muted small">Replaces current data</div>
        <button
          type="button"
          className="danger"
          disabled={busy}
          onClick={() => void chooseImport()}
        >
          Import…
        </button>
      </div>
      {pendingImport !== null ? (
        <ImportConfirm
          path={pendingImport}
          onCancel={() => setPendingImport(null)}
          onImport={() => void importNow(pendingImport)}
        />
      ) : null}
    </div>
  );
}
