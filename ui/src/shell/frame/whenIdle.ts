// Runs work when the page is idle, or after a short delay where idle
// callbacks do not exist. Returns a function that cancels it.

export function whenIdle(run: () => void, timeout: number): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(run, { timeout });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = window.setTimeout(run, Math.min(timeout, 1000));
  return () => window.clearTimeout(timer);
}
