// A modal question with a safe answer and a confirming one. Focus starts on
// Cancel; Escape cancels. The message keeps its line breaks.

import { useEffect, useRef } from "react";

export interface ConfirmDialogProps {
  message: string;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfirmDialog(props: ConfirmDialogProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const onCancel = useRef(props.onCancel);
  onCancel.current = props.onCancel;
  useEffect(() => {
    cancelRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onCancel.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <div className="settings-confirm-overlay">
      <div className="settings-confirm-box" role="alertdialog" aria-modal="true">
        <p style={{ whiteSpace: "pre-line" }}>{props.message}</p>
        <div className="settings-confirm-actions">
          <button type="button" ref={cancelRef} onClick={props.onCancel}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={props.onConfirm}>
            {props.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
