// The extracts near a topic, loaded once per neighbourhood of its source while
// the session serves topic after topic from one place: the same ten minutes of
// a medium, the same five pages, the same hundred in reading order, or else the
// whole source. A change to a source's extracts forgets its neighbourhoods.

import { parseLocatorObject } from "../../reading/locators/rootLocator";

const MINUTES_BLOCK = 600;
const PAGES_BLOCK = 5;
const ORDER_BLOCK = 100;
/** Neighbourhoods kept; the oldest goes first. */
const KEPT = 24;

/** The neighbourhood of a locator inside its source. */
export function neighbourhoodKey(locator: string | null): string {
  const obj = parseLocatorObject(locator);
  const num = (key: string) => {
    const value = obj?.[key];
    return typeof value === "number" && Number.isFinite(value) ? value : null;
  };
  const start = num("start");
  if (start !== null) return `time:${Math.floor(start / MINUTES_BLOCK)}`;
  const page = num("page");
  if (page !== null) return `page:${Math.floor(page / PAGES_BLOCK)}`;
  const order = num("order");
  if (order !== null) return `order:${Math.floor(order / ORDER_BLOCK)}`;
  return "source";
}

export class NeighbourhoodCache<Row> {
  private readonly entries = new Map<string, Promise<Row[]>>();

  /** The rows of the locator's neighbourhood, loaded on the first ask; a failed load is not kept. */
  load(
    sourceId: string,
    locator: string | null,
    loader: (sourceId: string, locator: string | null) => Promise<Row[]>,
  ): Promise<Row[]> {
    const key = `${sourceId}\n${neighbourhoodKey(locator)}`;
    const kept = this.entries.get(key);
    if (kept) return kept;
    const loading = loader(sourceId, locator);
    this.entries.set(key, loading);
    if (this.entries.size > KEPT) {
      const oldest = this.entries.keys().next().value;
      if (oldest !== undefined) this.entries.delete(oldest);
    }
    loading.catch(() => {
      if (this.entries.get(key) === loading) this.entries.delete(key);
    });
    return loading;
  }

  forgetSource(sourceId: string): void {
    for (const key of [...this.entries.keys()]) {
      if (key.startsWith(`${sourceId}\n`)) this.entries.delete(key);
    }
  }

  clear(): void {
    this.entries.clear();
  }
}
