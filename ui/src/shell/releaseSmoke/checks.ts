// The comparisons of the release smoke test: each failing check throws its
// one message, which becomes the run's report.

export function expect(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

export function parseJsonText(text: string, label: string): unknown {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new Error(
      `${label} is not valid JSON: ${error instanceof Error ? error.message : String(error)}`,
    );
  }
}

/** Members sorted at every depth, so key order never counts. */
function canonical(value: unknown): string {
  return JSON.stringify(value, (_key, v) =>
    v && typeof v === "object" && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : v,
  );
}

/** Equal texts are equal; an empty or unparsable first text is not. */
export function jsonEqual(
  actual: string | null | undefined,
  expected: string | null | undefined,
): boolean {
  if (!actual) return false;
  if (actual === expected) return true;
  if (expected == null) return false;
  try {
    return canonical(JSON.parse(actual)) === canonical(JSON.parse(expected));
  } catch {
    return false;
  }
}

/** Floating values within 1e-9; null equals only null. */
export function numEqual(a: number | null | undefined, b: number | null | undefined): boolean {
  if (a == null || b == null) return a == null && b == null;
  return Math.abs(Number(a) - Number(b)) < 1e-9;
}
