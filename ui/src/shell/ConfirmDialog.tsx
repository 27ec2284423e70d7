// Modal questions. `DialogFrame` is the one overlay every confirmation uses:
// focus starts on the control marked `data-autofocus` (the safe answer) and
// Escape cancels. `ConfirmDialog` is the plain form: a message, Cancel and
// one confirming button.

import { type ReactNode, useEffect, useRef } from "react";

export function DialogFrame(props: {
  label?: string;
  className?: string;
  onCancel: () => void;
  children: ReactNode;
  actions: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const onCancel = useRef(props.onCancel);
  onCancel.current = props.onCancel;
  useEffect(() => {
    box.current?.querySelector<HTMLElement>("[data-autofocus]")?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onCancel.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div className="settings-confirm-overlay">
      <div
        className={
          props.className ? `settings-confirm-box ${props.className}` : "settings-confirm-box"
        }
        role="alertdialog"
        aria-modal="true"
        aria-label={props.label}
        ref={box}
      >
        {props.children}
        <div className="settings-confirm-actions">{props.actions}</div>
      </div>
    </div>
  );
}

export interface ConfirmDialogProps {
  message: string;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
}

/** The message keeps its line breaks; focus starts on Cancel. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  return (
    <DialogFrame
      onCancel={props.onCancel}
      actions={
        <>
          <button type="button" data-autofocus onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={props.onConfirm}>
            {props.confirmLabel}
          </button>
        </>
      }
    >
      <p style={{ whiteSpace: "pre-line" }}>{props.message}</p>
    </DialogFrame>
  );
}
