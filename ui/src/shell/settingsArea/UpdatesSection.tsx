// Settings > Updates: app updates, the open-source notices, and the support
// diagnostics notice with its copy button.

import type { SectionProps } from "../../contracts/settingsSections";
import { copyDiagnosticsToClipboard } from "../diagnosticsLazy";
import { AppUpdatesPanel } from "../updates/AppUpdatesPanel";
import { OpenSourceNoticesPanel } from "../updates/OpenSourceNoticesPanel";

const copyStatusText = {
  empty: "No diagnostics have been recorded yet.",
  copied: "Diagnostics copied to the clipboard.",
  failed: "Couldn't copy diagnostics.",
} as const;

export default function UpdatesSection({ flash }: SectionProps) {
  const copy = async () => {
    flash("Preparing diagnostics...");
    flash(copyStatusText[await copyDiagnosticsToClipboard()]);
  };
  return (
    <div className="settings-section settings-updates">
      <AppUpdatesPanel />
      <OpenSourceNoticesPanel />
      <div className="settings-block settings-support">
        <strong>Support diagnostics</strong>
        <p className="muted">
          Quorvale keeps a small rotating log locally when an unexpected screen, startup, or updater
          error occurs. It includes app/Linux version details, fixed failure categories, and safe
          function identifiers. Raw error text, collection and import content, URLs, and personal
          file paths are never recorded. Nothing is uploaded automatically.
        </p>
        <button type="button" onClick={() => void copy()}>
          Copy diagnostics
        </button>
      </div>
    </div>
  );
}
