// Locator JSON as a plain object, and the root-locator test: a kind ending in
// "-root" marks the topic that holds a source's reading position.

export type LocatorObject = Record<string, unknown>;

/** Null for empty text, text that is not JSON, arrays and other non-objects. */
export function parseLocatorObject(text: string | null | undefined): LocatorObject | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  return value as LocatorObject;
}

export function isRootLocator(text: string | null | undefined): boolean {
  const kind = parseLocatorObject(text)?.kind;
  return typeof kind === "string" && kind.endsWith("-root");
}
