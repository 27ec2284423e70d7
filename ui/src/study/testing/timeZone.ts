// Runs a test body under a given IANA time zone. Node re-reads TZ when the
// variable changes, so local-time arithmetic follows it at once.

export function withTimeZone<T>(zone: string, body: () => T): T {
  const previous = process.env.TZ;
  process.env.TZ = zone;
  try {
    return body();
  } finally {
    if (previous === undefined) delete process.env.TZ;
    else process.env.TZ = previous;
  }
}

/** Epoch ms of a local wall-clock time in the current zone. */
export function local(y: number, mo: number, d: number, h = 0, mi = 0): number {
  return new Date(y, mo - 1, d, h, mi, 0, 0).getTime();
}
