// The bookmarks button of a reader's toolbar and its pop-up list: add a
// bookmark here, jump to one, rename or delete it. The menu itself never
// writes; the reader that owns the list does.

import {
  type KeyboardEvent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { createPortal } from "react-dom";
import type { BookmarkRow } from "./bookmarks";
import "./bookmarksMenu.css";

export interface BookmarksMenuProps {
  bookmarks: BookmarkRow[];
  hereLabel: string;
  onAdd: () => void;
  onJump: (bookmark: BookmarkRow) => void;
  onRename: (id: string, title: string) => void;
  onDelete: (id: string) => void;
}

const DEFAULT_SIZE = { width: 260, height: 320 };
const GAP = 6;
const MARGIN = 8;

export interface MenuPlacement {
  left: number;
  top: number;
  maxHeight?: number;
}

/** Where the pop-up goes for a button rectangle, a pop-up size and the window size. */
export function placeMenu(
  button: { top: number; bottom: number; right: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
): MenuPlacement {
  const width = size.width || DEFAULT_SIZE.width;
  const height = size.height || DEFAULT_SIZE.height;
  const left = Math.max(MARGIN, Math.min(button.right - width, view.width - width - MARGIN));
  const below = button.bottom + GAP;
  const above = button.top - GAP - height;
  const fitsBelow = below + height <= view.height - MARGIN;
  if (fitsBelow || above < MARGIN) {
    const top = Math.max(MARGIN, Math.min(below, view.height - MARGIN - Math.min(height, 320)));
    return { left, top, maxHeight: 320 };
  }
  return { left, top: above };
}

export function BookmarksMenu(props: BookmarksMenuProps) {
  const { bookmarks, hereLabel, onAdd, onJump, onRename, onDelete } = props;
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<{ id: string; title: string } | null>(null);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);

  const place = useCallback(() => {
    const b = button.current?.getBoundingClientRect();
    if (!b) return;
    const p = popup.current;
    setPlacement(
      placeMenu(
        b,
        { width: p?.offsetWidth ?? 0, height: p?.offsetHeight ?? 0 },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, []);

  // biome-ignore lint/correctness/useExhaustiveDependencies: placed again when the list or the editing row changes
  useLayoutEffect(() => {
    if (open) place();
  }, [open, place, bookmarks, editing]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (button.current?.contains(target) || popup.current?.contains(target)) return;
      setOpen(false);
      setEditing(null);
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open, place]);

  const commitRename = () => {
    if (!editing) return;
    const title = editing.title.trim();
    if (title) onRename(editing.id, title);
    setEditing(null);
  };

  const onEditKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      commitRename();
    } else if (event.key === "Escape") {
      event.preventDefault();
      setEditing(null);
    }
  };

  const menu = open ? (
    <div
      ref={popup}
      className="bookmarks-popup"
      role="menu"
      style={{
        position: "fixed",
        left: placement?.left ?? -9999,
        top: placement?.top ?? -9999,
        maxHeight: placement?.maxHeight,
      }}
    >
      <button type="button" className="bookmarks-add" onClick={() => onAdd()}>
        + Bookmark {hereLabel} <kbd>b</kbd>
      </button>
      {bookmarks.length === 0 ? (
        <p className="bookmarks-empty muted small">No bookmarks yet.</p>
      ) : null}
      <ul className="bookmarks-list">
        {bookmarks.map((b) => (
          <li key={b.id} className="bookmarks-row">
            {editing?.id === b.id ? (
              <input
                className="bookmarks-rename"
                // biome-ignore lint/a11y/noAutofocus: the field opens because the learner asked to rename
                autoFocus
                value={editing.title}
                onChange={(e) => setEditing({ id: b.id, title: e.target.value })}
                onKeyDown={onEditKey}
                onBlur={commitRename}
              />
            ) : (
              <button
                type="button"
                className="bookmarks-jump"
                onClick={() => {
                  onJump(b);
                  setOpen(false);
                }}
              >
                {b.title}
              </button>
            )}
            <button
              type="button"
              className="bookmarks-edit"
              title="Rename"
              aria-label="Rename"
              onClick={() => setEditing({ id: b.id, title: b.title })}
            >
              ✎
            </button>
            <button
              type="button"
              className="bookmarks-delete"
              title="Delete bookmark"
              aria-label="Delete bookmark"
              onClick={() => onDelete(b.id)}
            >
              ✕
            </button>
          </li>
        ))}
      </ul>
    </div>
  ) : null;

  return (
    <>
      <button
        ref={button}
        type="button"
        className="bookmarks-button"
        title={`Bookmarks — press b to bookmark ${hereLabel}`}
        onClick={() => setOpen((o) => !o)}
      >
        🔖{bookmarks.length > 0 ? ` ${bookmarks.length}` : ""} ▾
      </button>
      {menu ? createPortal(menu, document.body) : null}
    </>
  );
}
