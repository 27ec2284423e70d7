// A confirmation over the Study page: a title, explanatory lines, optional
// fields, Cancel and one action; Escape cancels.

import { type ReactNode, useEffect, useRef } from "react";

export function ConfirmDialog(props: {
  title: string;
  lines: string[];
  action: string;
  working: boolean;
  disabled?: boolean;
  children?: ReactNode;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const cancel = useRef(props.onCancel);
  cancel.current = props.onCancel;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") cancel.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div className="settings-confirm-overlay">
      <div
        className="settings-confirm-box study-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-label={props.title}
      >
        <h3>{props.title}</h3>
        {props.lines.map((line) => (
          <p key={line}>{line}</p>
        ))}
        {props.children}
        <div className="settings-confirm-actions">
          <button type="button" onClick={props.onCancel} disabled={props.working}>
            Cancel
          </button>
          <button
            type="button"
            className="primary"
            disabled={props.working || props.disabled}
            onClick={props.onConfirm}
          >
            {props.working ? "Working…" : props.action}
          </button>
        </div>
      </div>
    </div>
  );
}
