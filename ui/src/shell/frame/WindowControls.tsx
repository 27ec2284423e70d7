// Minimise, maximise-or-restore and close for the undecorated window. The
// middle button waits 180 ms before acting on a click, so that a double
// click can toggle full screen without first toggling maximised.

import { useEffect, useRef } from "react";
import { toggleFullscreen, windowOps } from "./windowOps";

const maximizeClickDelayMs = 180;

export function WindowControls() {
  const pending = useRef<number | null>(null);
  const cancelPending = () => {
    if (pending.current !== null) window.clearTimeout(pending.current);
    pending.current = null;
  };
  useEffect(
    () => () => {
      if (pending.current !== null) window.clearTimeout(pending.current);
    },
    [],
  );

  const onMaximizeClick = () => {
    cancelPending();
    pending.current = window.setTimeout(() => {
      pending.current = null;
      windowOps.leaveFullscreenOrToggleMaximize();
    }, maximizeClickDelayMs);
  };
  const onMaximizeDoubleClick = () => {
    cancelPending();
    toggleFullscreen().catch(() => undefined);
  };

  return (
    // biome-ignore lint/a11y/useSemanticElements: a fieldset would give the window buttons form semantics
    <div className="window-controls" role="group" aria-label="Window controls">
      <button
        type="button"
        className="window-control"
        title="Minimize"
        aria-label="Minimize"
        onClick={windowOps.minimize}
      >
        <span className="window-control-mark minimize" />
      </button>
      <button
        type="button"
        className="window-control"
        title="Maximize or restore. Double-click for fullscreen"
        aria-label="Maximize or restore. Double-click for fullscreen"
        onClick={onMaximizeClick}
        onDoubleClick={onMaximizeDoubleClick}
      >
        <span className="window-control-mark maximize" />
      </button>
      <button
        type="button"
        className="window-control close"
        title="Close"
        aria-label="Close"
        onClick={windowOps.close}
      >
        <span className="window-control-mark close" />
      </button>
    </div>
  );
}
