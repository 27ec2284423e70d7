// A source's bookmarks as a reader shows them: listed once per source, added
// one at a time (a second press while one is being written does nothing),
// renamed and deleted at once on screen and then in the collection.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  type BookmarkRow,
  createBookmark,
  deleteBookmark,
  listBookmarks,
  renameBookmark,
} from "./bookmarks";
import { runExclusive } from "./mutationGuard";

export function useSourceBookmarks(sourceId: string) {
  const [bookmarks, setBookmarks] = useState<BookmarkRow[]>([]);
  const busy = useRef({ current: false }).current;

  useEffect(() => {
    let live = true;
    listBookmarks(sourceId).then(
      (rows) => live && setBookmarks(rows),
      (error: unknown) => console.warn("[reading] bookmarks could not be listed", error),
    );
    return () => {
      live = false;
    };
  }, [sourceId]);

  /** True when the bookmark was written; false while another is being written. */
  const add = useCallback(
    async (title: string, locator: string): Promise<boolean> => {
      const outcome = await runExclusive(busy, () =>
        createBookmark({ source_id: sourceId, title, locator }),
      );
      if (!outcome.started) return false;
      setBookmarks((list) => [...list, outcome.value]);
      return true;
    },
    [busy, sourceId],
  );

  const rename = useCallback((id: string, title: string) => {
    setBookmarks((list) => list.map((b) => (b.id === id ? { ...b, title } : b)));
    renameBookmark(id, title).catch((e: unknown) => console.warn("[reading]", e));
  }, []);

  const remove = useCallback((id: string) => {
    setBookmarks((list) => list.filter((b) => b.id !== id));
    deleteBookmark(id).catch((e: unknown) => console.warn("[reading]", e));
  }, []);

  const isBusy = useCallback(() => busy.current, [busy]);
  return useMemo(
    () => ({ bookmarks, add, rename, remove, isBusy }),
    [bookmarks, add, rename, remove, isBusy],
  );
}
