// A store of figures kept between loads, run a little after the load that
// moved them (the view fills in first) and at most once per wait.

/** Runs `store` `delayMs` after the first `soon()` since the last run; a failure is reported as `what`. */
export function delayedStore(store: () => Promise<void>, delayMs: number, what: string) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    soon(): void {
      if (timer !== null) return;
      timer = setTimeout(() => {
        timer = null;
        store().catch((error) => console.warn(`[stats] keeping the ${what} failed:`, error));
      }, delayMs);
    },
    /** Drops a pending run. */
    cancel(): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
