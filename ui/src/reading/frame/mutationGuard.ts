// Guard against double submits: a create action runs only when no other
// action of the same reader is running; a second press meanwhile does nothing.

export interface BusyFlag {
  current: boolean;
}

export type ExclusiveResult<T> = { started: false } | { started: true; value: T };

export async function runExclusive<T>(
  busy: BusyFlag,
  action: () => T | Promise<T>,
  onBusyChange?: (busy: boolean) => void,
): Promise<ExclusiveResult<T>> {
  if (busy.current) return { started: false };
  busy.current = true;
  onBusyChange?.(true);
  try {
    return { started: true, value: await action() };
  } finally {
    busy.current = false;
    onBusyChange?.(false);
  }
}
