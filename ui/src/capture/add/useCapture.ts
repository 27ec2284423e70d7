// One capture at a time per composer or tile: the running flag that disables
// its button, and the failure text shown in its error line.

import { useCallback, useRef, useState } from "react";

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useCapture() {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);

  /** Runs the capture unless one is running; its failure becomes the error line. */
  const run = useCallback(async (capture: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    setError(null);
    try {
      await capture();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      busy.current = false;
      setRunning(false);
    }
  }, []);

  return { running, error, setError, run };
}
