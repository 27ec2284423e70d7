// Options kept in the page's local storage: read once, written back on change.

import { useEffect, useState } from "react";
import { pageStorage } from "./articleReaderPort";

export function useStoredOptions<T>(key: string, parse: (text: string | null) => T) {
  const [options, setOptions] = useState(() => parse(pageStorage()?.getItem(key) ?? null));
  useEffect(() => {
    try {
      pageStorage()?.setItem(key, JSON.stringify(options));
    } catch {
      // storage full or refused
    }
  }, [key, options]);
  return [options, setOptions] as const;
}
