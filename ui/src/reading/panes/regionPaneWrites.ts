// What the region extract panes share when they write: one child extract per
// selection (a key pressed again within two seconds does nothing), the sort
// order asked for in Contents, the destination check before a card, and the
// flash that reports the outcome.

import { useCallback, useEffect, useRef, useState } from "react";
import { ExtractDeduper } from "../article/articleReaderRules";

const FLASH_MS = 1800;

export function usePaneFlash(): [string | null, (text: string) => void] {
  const [flash, setFlash] = useState<string | null>(null);
  useEffect(() => {
    if (!flash) return;
    const t = setTimeout(() => setFlash(null), FLASH_MS);
    return () => clearTimeout(t);
  }, [flash]);
  return [flash, setFlash];
}

/**
 * Runs `insert` once per key (not while one with the key runs, nor within
 * 2 s after it succeeded), with the sort order Contents resolves; null when
 * nothing was written.
 */
export function usePaneExtractOnce<T>(props: {
  resolveTopicSortOrder?: () => number | null | Promise<number | null>;
}) {
  const deduper = useRef(new ExtractDeduper());
  const { resolveTopicSortOrder } = props;
  return useCallback(
    async (key: string, insert: (sortOrder?: number) => Promise<T>): Promise<T | null> => {
      if (!deduper.current.begin(key, Date.now())) return null;
      let done = false;
      try {
        let sortOrder: number | undefined;
        if (resolveTopicSortOrder) {
          const resolved = await resolveTopicSortOrder();
          if (resolved === null) return null;
          sortOrder = resolved;
        }
        const written = await insert(sortOrder);
        done = true;
        return written;
      } catch (error) {
        console.warn("[reading] the extract could not be saved", error);
        return null;
      } finally {
        deduper.current.end(key, done, Date.now());
      }
    },
    [resolveTopicSortOrder],
  );
}

/** The destination check before a card: false (or a thrown error) cancels. */
export function usePaneCardCheck(props: { beforeCardCreate?: () => boolean | Promise<boolean> }) {
  const { beforeCardCreate } = props;
  return useCallback(async () => {
    try {
      return beforeCardCreate ? !!(await beforeCardCreate()) : true;
    } catch {
      return false;
    }
  }, [beforeCardCreate]);
}
