// Work started ahead for one file, before the code that needs it has loaded:
// handed over once to the first that asks for that file, or let go after a
// while when nobody does. A file whose work a reader has claimed is not
// started ahead again while the reader keeps it (the frame asks again each
// time it redraws).

const UNCLAIMED_MS = 15000;

export function aheadSlot<T>(start: (path: string) => T, letGo: (value: T) => void) {
  let held: { path: string; value: T; timer: ReturnType<typeof setTimeout> } | null = null;
  const claimed = new Map<string, number>();
  const drop = () => {
    if (!held) return;
    clearTimeout(held.timer);
    const { value } = held;
    held = null;
    letGo(value);
  };
  const take = (path: string): T => {
    if (held?.path !== path) return start(path);
    const { value, timer } = held;
    clearTimeout(timer);
    held = null;
    return value;
  };
  return {
    /** Starts the work for `path`, unless it is already waiting or claimed. */
    startAhead(path: string): void {
      if (held?.path === path || claimed.has(path)) return;
      drop();
      held = { path, value: start(path), timer: setTimeout(drop, UNCLAIMED_MS) };
    },
    /** The work started ahead for `path` (handed out once), else started now. */
    take,
    /** As `take`, and `path` is not started ahead again until `release`. */
    claim(path: string): { value: T; release: () => void } {
      claimed.set(path, (claimed.get(path) ?? 0) + 1);
      let released = false;
      return {
        value: take(path),
        release: () => {
          if (released) return;
          released = true;
          const left = (claimed.get(path) ?? 1) - 1;
          if (left > 0) claimed.set(path, left);
          else claimed.delete(path);
        },
      };
    },
  };
}
