// Settings > Danger Zone: the factory reset and the reset that also erases
// the internal backups, each behind a typed confirmation phrase.

import { useState } from "react";
import type { SectionProps } from "../../contracts/settingsSections";
import { failureText } from "../../platform";
import { ConfirmDialog } from "./controls";
import { type ResetKind, resetActions, resetPhraseMatches } from "./dangerZone";

function ResetBody(props: { kind: ResetKind }) {
  if (props.kind === "reset") {
    return (
      <p>
        This deletes the live collection data and media, then starts over empty. A safety backup is
        taken first, and existing internal backups stay available under{" "}
        <strong>Backups → Restore</strong>.
      </p>
    );
  }
  return (
    <p>
      This deletes the live collection, media, and the app's internal backup history, including
      backed-up media. No safety backup is created first, so the Backups panel cannot recover this.
      External backup folders are separate and are not deleted.
    </p>
  );
}

function ResetConfirm(props: { kind: ResetKind; onConfirm: () => void; onCancel: () => void }) {
  const action = resetActions[props.kind];
  const [typed, setTyped] = useState("");
  const armed = resetPhraseMatches(typed, action.phrase);
  return (
    <ConfirmDialog
      label={action.title}
      onCancel={props.onCancel}
      actions={
        <>
          <button type="button" className="danger" disabled={!armed} onClick={props.onConfirm}>
            {action.confirm}
          </button>
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
        </>
      }
    >
      <strong>{action.title}</strong>
      <ResetBody kind={props.kind} />
      <p className="muted small">{action.help}</p>
      <input
        type="text"
        data-autofocus
        spellCheck={false}
        autoComplete="off"
        aria-label={action.help}
        placeholder={action.phrase}
        value={typed}
        onChange={(event) => setTyped(event.target.value)}
      />
    </ConfirmDialog>
  );
}

export default function DangerSection(props: SectionProps) {
  const { flash, progress } = props;
  const [open, setOpen] = useState<ResetKind | null>(null);
  const [running, setRunning] = useState(false);

  const start = async (kind: ResetKind) => {
    const action = resetActions[kind];
    setOpen(null);
    setRunning(true);
    progress(action.running);
    try {
      await action.run();
    } catch (error) {
      flash(`${action.failurePrefix}${failureText(error)}`);
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="settings-section settings-danger">
      <p className="setting-hint muted small">
        These actions reset collection data. The normal factory reset is recoverable from the
        Backups panel; the backup-wiping reset is not recoverable from internal backups.
      </p>
      {(["reset", "full"] as const).map((kind) => {
        const action = resetActions[kind];
        return (
          <div
            key={kind}
            className={
              action.critical
                ? "settings-danger-action settings-danger-action-critical"
                : "settings-danger-action"
            }
          >
            <div className="settings-danger-label">{action.label}</div>
            <div className="muted small">{action.text}</div>
            <button
              type="button"
              className="danger"
              disabled={running}
              onClick={() => setOpen(kind)}
            >
              {action.button}
            </button>
          </div>
        );
      })}
      {open !== null ? (
        <ResetConfirm
          key={open}
          kind={open}
          onCancel={() => setOpen(null)}
          onConfirm={() => void start(open)}
        />
      ) : null}
    </div>
  );
}
