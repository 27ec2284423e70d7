// A confirmation over the Study page: a title, explanatory lines, optional
// fields, Cancel and one action; Escape cancels.

import type { ReactNode } from "react";
import { DialogFrame } from "../../shell/ConfirmDialog";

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
  return (
    <DialogFrame
      label={props.title}
      className="study-dialog"
      onCancel={props.onCancel}
      actions={
        <>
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
        </>
      }
    >
      <h3>{props.title}</h3>
      {props.lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      {props.children}
    </DialogFrame>
  );
}
