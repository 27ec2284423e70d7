// Work started ahead for one file, before the code that needs it has loaded:
// handed over once to the first that asks for that file, or let go after a
// while when nobody does.

const UNCLAIMED_MS = 15000;

export function aheadSlot<T>(start: (path: string) => T, letGo: (value: T) => void) {
  let held: { path: string; value: T; timer: ReturnType<typeof setTimeout> } | null = null;
  const drop = () => {
    if (!held) return;
    clearTimeout(held.timer);
    const { value } = held;
    held = null;
    letGo(value);
  };
  return {
    /** Starts the work for `path`, unless it is already waiting. */
    startAhead(path: string): void {
      if (held?.path === path) return;
      drop();
      held = { path, value: start(path), timer: setTimeout(drop, UNCLAIMED_MS) };
    },
    /** The work started ahead for `path` (handed out once), else started now. */
    take(path: string): T {
      if (held?.path !== path) return start(path);
      const { value, timer } = held;
      clearTimeout(timer);
      held = null;
      return value;
    },
  };
}
