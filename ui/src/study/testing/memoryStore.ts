// A device-local store in memory, standing in for the web view's local storage.

import type { KeyValueStore } from "../scheduling/sessionCounters";

export function memoryStore(): KeyValueStore & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) };
}
