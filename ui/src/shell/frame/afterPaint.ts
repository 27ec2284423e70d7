// Work the first screen does not show waits until that screen is painted:
// the next animation frame is the one that paints, and a task queued from it
// runs after the frame is out.

/** Runs `run` after the next painted frame; answers a cancel. */
export function afterPaint(run: () => void): () => void {
  let timer: number | null = null;
  const frame = window.requestAnimationFrame(() => {
    timer = window.setTimeout(run, 0);
  });
  return () => {
    window.cancelAnimationFrame(frame);
    if (timer !== null) window.clearTimeout(timer);
  };
}
