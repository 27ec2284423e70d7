// The PDF reader's extract editor: title and note of the draft (with the
// cut picture when there is one), saved with Ctrl+Enter, dropped with Escape.
// A draft of selected text floats over the reader: its header moves it, its
// corner resizes it, and when its place is locked the place is remembered on
// this device as fractions of the reader's box.

import { type PointerEvent, type RefObject, useEffect, useRef, useState } from "react";
import { NoteMarkdownEditor } from "../../capture/noteEditor/NoteMarkdownEditor";
import { editorKeys } from "../frame/ExtractEditPanel";
import type { FractionRect, OcrProvenance } from "../locators/extractLocators";
import {
  type BoxSize,
  draggedPlace,
  type EditorLayout,
  type EditorPlace,
  editorPlace,
  layoutOfPlace,
} from "./pdfEditorLayout";

export interface PdfDraft {
  page: number;
  text: string;
  /** PNG data URL of a rectangle; "" for none. */
  image: string;
  rect: FractionRect | null;
  rects: FractionRect[];
  title: string;
  content: string;
  /** Set when the text came from OCR: kept in the extract's locator. */
  ocr?: OcrProvenance;
}

interface FloatProps {
  /** The reader's box the editor floats in. */
  box: RefObject<HTMLElement | null>;
  layout: EditorLayout;
  /** A pinned place changed (or pinning was toggled): the reader stores it. */
  onLayout: (layout: EditorLayout) => void;
}

function boxSize(el: HTMLElement | null): BoxSize {
  return { width: el?.clientWidth || 800, height: el?.clientHeight || 600 };
}

/** The floating place: computed from the layout, then moved by the learner for this edit. */
function useFloatingPlace(float: FloatProps) {
  const { box, layout, onLayout } = float;
  const [place, setPlace] = useState<EditorPlace>(() => editorPlace(layout, boxSize(box.current)));
  const drag = useRef<{
    mode: "move" | "resize";
    x: number;
    y: number;
    start: EditorPlace;
  } | null>(null);

  // The reader's box may change size under the editor: the place follows the layout again.
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    let first = true;
    const seen = new ResizeObserver(() => {
      if (first) {
        first = false;
        return;
      }
      setPlace((now) => (layout.pinned ? editorPlace(layout, boxSize(el)) : now));
    });
    seen.observe(el);
    return () => seen.disconnect();
  }, [box, layout]);

  const begin = (mode: "move" | "resize") => (event: PointerEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    if ((event.target as HTMLElement).closest("button") && mode === "move") return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { mode, x: event.clientX, y: event.clientY, start: place };
  };
  const move = (event: PointerEvent<HTMLElement>) => {
    const d = drag.current;
    if (!d) return;
    setPlace(
      draggedPlace(d.start, d.mode, event.clientX - d.x, event.clientY - d.y, boxSize(box.current)),
    );
  };
  const end = () => {
    if (!drag.current) return;
    drag.current = null;
    if (layout.pinned) onLayout(layoutOfPlace(place, boxSize(box.current), true));
  };
  const toggleLock = () => {
    onLayout(layoutOfPlace(place, boxSize(box.current), !layout.pinned));
  };
  const handlers = (mode: "move" | "resize") => ({
    onPointerDown: begin(mode),
    onPointerMove: move,
    onPointerUp: end,
    onPointerCancel: end,
  });
  return { place, handlers, toggleLock };
}

function FloatingFrame(
  props: FloatProps & { children: React.ReactNode; onKeyDown: ReturnType<typeof editorKeys> },
) {
  const { place, handlers, toggleLock } = useFloatingPlace(props);
  const pinned = props.layout.pinned;
  return (
    <div
      className="pdf-extract-editor pdf-extract-floating"
      role="dialog"
      aria-label="PDF extract"
      onKeyDown={props.onKeyDown}
      style={{ left: place.left, top: place.top, width: place.width, height: place.height }}
    >
      <div className="pdf-extract-head" {...handlers("move")}>
        <span className="pdf-extract-head-label">Extract</span>
        <button
          type="button"
          className="pdf-extract-lock"
          aria-pressed={pinned}
          title={
            pinned
              ? "Locked: remember this size and position"
              : "Unlocked: use this position only for this edit"
          }
          onClick={toggleLock}
        >
          {pinned ? "Locked position" : "Lock position"}
        </button>
      </div>
      {props.children}
      <div className="pdf-extract-resize" aria-hidden="true" {...handlers("resize")} />
    </div>
  );
}

export function PdfExtractEditor(props: {
  draft: PdfDraft;
  onChange: (draft: PdfDraft) => void;
  onSave: () => void;
  onCancel: () => void;
  float: FloatProps;
}) {
  const { draft, onChange, onSave, onCancel } = props;
  const floating = draft.rect !== null && draft.rects.length > 0;
  const fields = (
    <>
      <input
        aria-label="Title"
        // biome-ignore lint/a11y/noAutofocus: the editor opens for typing
        autoFocus
        value={draft.title}
        onChange={(e) => onChange({ ...draft, title: e.target.value })}
      />
      {draft.image ? <img className="pdf-extract-picture" src={draft.image} alt="" /> : null}
      <NoteMarkdownEditor
        value={draft.content}
        onChange={(content) => onChange({ ...draft, content })}
        ariaLabel="Content"
        minRows={4}
      />
      <div className="pdf-extract-actions">
        <button type="button" className="primary" onClick={onSave}>
          Save ⟦Ctrl+Enter⟧
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </>
  );
  const keys = editorKeys(onSave, onCancel);
  if (floating) {
    return (
      <FloatingFrame {...props.float} onKeyDown={keys}>
        {fields}
      </FloatingFrame>
    );
  }
  return (
    <div
      className="pdf-extract-editor pdf-extract-docked"
      role="dialog"
      aria-label="PDF extract"
      onKeyDown={keys}
    >
      {fields}
    </div>
  );
}
