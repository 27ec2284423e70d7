// The frame's one toast line: a confirmation flash, or an offer to undo.

import { undoStack } from "./undoStack";

export interface ToastState {
  message: string;
  undoable: boolean;
}

export function Toast({ toast, onHide }: { toast: ToastState | null; onHide: () => void }) {
  if (!toast) return null;
  if (!toast.undoable) {
    return (
      <div className="app-saved-flash" role="status">
        {toast.message}
      </div>
    );
  }
  return (
    <div className="queue-undo-toast app-undo-toast" role="status">
      <span className="queue-undo-message muted small">{toast.message}</span>
      <button
        type="button"
        className="queue-undo-btn"
        onClick={() => {
          onHide();
          void undoStack.undo();
        }}
      >
        Undo
      </button>
      <button type="button" className="queue-undo-dismiss" title="Dismiss" onClick={onHide}>
        ×
      </button>
    </div>
  );
}
