// A reader's bookmarks in memory: loaded when the source opens, added one
// write at a time, renamed and deleted at once on screen with the write in
// the background. A background write that fails puts the list back as it was
// and says so, as does an add that cannot be written.

import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../../platform";
import { runExclusive } from "../frame/mutationGuard";
import {
  type BookmarkRow,
  createBookmark,
  deleteBookmark,
  listBookmarks,
  renameBookmark,
} from "./bookmarks";

export function useBookmarkList(sourceId: string, flash: (text: string, ms?: number) => void) {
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

  /**
   * Adds a bookmark; false when another add was still running or the write
   * failed (which is said: nothing was written then).
   */
  const add = useCallback(
    async (input: { title: string; locator: string }): Promise<boolean> => {
      try {
        const outcome = await runExclusive(busy, () =>
          createBookmark({ source_id: sourceId, ...input }),
        );
        if (outcome.started) setBookmarks((list) => [...list, outcome.value]);
        return outcome.started;
      } catch (error) {
        flash(`Bookmark failed: ${failureText(error)}`, 4000);
        return false;
      }
    },
    [busy, sourceId, flash],
  );

  const listRef = useRef(bookmarks);
  listRef.current = bookmarks;

  // Each failure undoes only its own change, so that two writes failing
  // together both come back.
  const rename = useCallback(
    (id: string, title: string) => {
      const old = listRef.current.find((b) => b.id === id);
      if (!old || title.trim() === "") return;
      setBookmarks((list) => list.map((b) => (b.id === id ? { ...b, title } : b)));
      renameBookmark(id, title).catch((error: unknown) => {
        setBookmarks((list) => list.map((b) => (b.id === id ? { ...b, title: old.title } : b)));
        flash(`Couldn't rename the bookmark: ${failureText(error)}`, 4000);
      });
    },
    [flash],
  );

  const remove = useCallback(
    (id: string) => {
      const old = listRef.current.find((b) => b.id === id);
      if (!old) return;
      setBookmarks((list) => list.filter((b) => b.id !== id));
      deleteBookmark(id).catch((error: unknown) => {
        setBookmarks((list) =>
          list.some((b) => b.id === id)
            ? list
            : [...list, old].sort((x, y) => x.created - y.created),
        );
        flash(`Couldn't delete the bookmark: ${failureText(error)}`, 4000);
      });
    },
    [flash],
  );

  return { bookmarks, add, rename, remove, busy };
}
