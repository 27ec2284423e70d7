// The occlusion editor: a modal in which the learner draws rectangles or
// ellipses over a picture, labels and groups them, picks a review mode and
// saves one card per group (or one for all). Nothing is written before the
// save; boxes are plain elements placed from clamped numbers and labels are
// text.

import { type PointerEvent, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { failureText } from "../../platform";
import { OCCLUSION_LOAD_FAILED } from "../../reading/image/imageRasterize";
import { fractionBoxStyle, spanRect } from "../../reading/image/imageRegion";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import type { OcclusionBox, OcclusionMode } from "../editor/cardFields";
import { occlusionGroupOf } from "../editor/cardFields";
import { TagInput } from "../editor/TagInput";
import {
  boxFromBand,
  duplicateBox,
  framePoint,
  HANDLES,
  type Handle,
  NUDGE,
  NUDGE_LARGE,
  nudgeBox,
  occlusionCardCount,
  type Point,
  placeBox,
  plural,
  resizeBox,
} from "./occlusionGeometry";
import { pictureToPng } from "./occlusionPicture";
import { occlusionSaver } from "./occlusionSave";
import "./occlusionEditor.css";

export interface OcclusionEditorProps {
  imageDataUrl: string;
  sourceId: string | null;
  onSaved: (cardCount: number) => void;
  onCancel: () => void;
}

const MODES: ReadonlyArray<{ id: OcclusionMode; label: string; hint: string }> = [
  {
    id: "hide-all",
    label: "Hide all, guess one",
    hint: "Every box masked; the tested group is shown in a distinct colour. One card per group.",
  },
  {
    id: "hide-one",
    label: "Hide one, guess one",
    hint: "Only the tested group is masked; the rest of the image is visible. One card per group.",
  },
  {
    id: "all-at-once",
    label: "Reveal all at once",
    hint: "One card — every box masked, one Space reveals them all together.",
  },
];

type Gesture =
  | { kind: "band"; start: Point; end: Point }
  | { kind: "move"; index: number; grab: Point; origin: OcclusionBox }
  | { kind: "resize"; index: number; handle: Handle };

export function OcclusionEditor(props: OcclusionEditorProps) {
  const [picture, setPicture] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [boxes, setBoxes] = useState<OcclusionBox[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [gesture, setGesture] = useState<Gesture | null>(null);
  const [labelDraft, setLabelDraft] = useState("");
  const [title, setTitle] = useState("");
  const [mode, setMode] = useState<OcclusionMode>("hide-all");
  const [shape, setShape] = useState<OcclusionBox["shape"]>("rect");
  const [tags, setTags] = useState<string[]>([]);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const frame = useRef<HTMLDivElement>(null);
  const save = useMemo(() => occlusionSaver(), []);
  const savingRef = useRef(false);

  useEffect(() => {
    let live = true;
    pictureToPng(props.imageDataUrl).then(
      (p) => live && setPicture(p.png),
      () => live && setLoadError(OCCLUSION_LOAD_FAILED),
    );
    return () => {
      live = false;
    };
  }, [props.imageDataUrl]);

  const selectedBox = selected === null ? null : (boxes[selected] ?? null);
  useEffect(() => {
    setLabelDraft(selectedBox?.label ?? "");
  }, [selectedBox?.label]);

  const cardCount = occlusionCardCount(boxes, mode);
  const canSave = boxes.length > 0 && title.trim() !== "" && picture !== null && !saving;

  const doSave = useCallback(async () => {
    if (savingRef.current || !picture || boxes.length === 0 || !title.trim()) return;
    savingRef.current = true;
    setSaving(true);
    setError(null);
    try {
      const n = await save({
        pngDataUrl: picture,
        sourceId: props.sourceId,
        boxes,
        mode,
        title,
        tags,
      });
      props.onSaved(n);
    } catch (e) {
      console.error("OcclusionEditor save:", e);
      setError(failureText(e) || "Save failed");
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  }, [picture, boxes, title, save, props, mode, tags]);

  const updateSelected = (change: (b: OcclusionBox) => OcclusionBox) => {
    if (selected === null) return;
    setBoxes((list) => list.map((b, i) => (i === selected ? change(b) : b)));
  };

  const duplicate = () => {
    if (!selectedBox) return;
    setBoxes((list) => [...list, duplicateBox(selectedBox, list)]);
    setSelected(boxes.length);
  };

  const remove = () => {
    if (selected === null) return;
    setBoxes((list) => list.filter((_, i) => i !== selected));
    setSelected(null);
  };

  // Keys: not while typing, except Escape and the Ctrl combinations.
  const keyState = useRef({ doSave, duplicate, remove, updateSelected, cancel: props.onCancel });
  keyState.current = { doSave, duplicate, remove, updateSelected, cancel: props.onCancel };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const k = keyState.current;
      if (event.key === "Escape") {
        event.preventDefault();
        k.cancel();
        return;
      }
      if (event.ctrlKey && event.key === "Enter") {
        event.preventDefault();
        void k.doSave();
        return;
      }
      if (event.ctrlKey && (event.key === "d" || event.key === "D")) {
        event.preventDefault();
        k.duplicate();
        return;
      }
      if (isEditableTarget(event.target) || event.ctrlKey) return;
      const step = event.shiftKey ? NUDGE_LARGE : NUDGE;
      const moves: Record<string, [number, number]> = {
        ArrowLeft: [-step, 0],
        ArrowRight: [step, 0],
        ArrowUp: [0, -step],
        ArrowDown: [0, step],
      };
      const move = moves[event.key];
      if (move) {
        event.preventDefault();
        k.updateSelected((b) => nudgeBox(b, move[0], move[1]));
      } else if (event.key === "Delete" || event.key === "Backspace") {
        event.preventDefault();
        k.remove();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const pointOf = (event: PointerEvent): Point => {
    const r = frame.current?.getBoundingClientRect();
    return r ? framePoint({ x: event.clientX, y: event.clientY }, r) : { x: 0, y: 0 };
  };

  const onFrameDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    frame.current?.setPointerCapture(event.pointerId);
    const target = event.target as HTMLElement;
    const p = pointOf(event);
    const handle = target.dataset.handle as Handle | undefined;
    const boxIndex = target.closest<HTMLElement>("[data-box]")?.dataset.box;
    if (handle && selected !== null) {
      setGesture({ kind: "resize", index: selected, handle });
    } else if (boxIndex !== undefined) {
      const index = Number(boxIndex);
      const origin = boxes[index];
      if (!origin) return;
      setSelected(index);
      setGesture({ kind: "move", index, grab: p, origin });
    } else {
      setSelected(null);
      setGesture({ kind: "band", start: p, end: p });
    }
  };

  const onFrameMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!gesture) return;
    const p = pointOf(event);
    if (gesture.kind === "band") setGesture({ ...gesture, end: p });
    else if (gesture.kind === "move") {
      const { origin, grab } = gesture;
      setBoxes((list) =>
        list.map((b, i) =>
          i === gesture.index ? placeBox(b, origin.x + p.x - grab.x, origin.y + p.y - grab.y) : b,
        ),
      );
    } else {
      setBoxes((list) =>
        list.map((b, i) => (i === gesture.index ? resizeBox(b, gesture.handle, p) : b)),
      );
    }
  };

  const onFrameUp = (event: PointerEvent<HTMLDivElement>) => {
    if (gesture?.kind === "band") {
      const made = boxFromBand(gesture.start, pointOf(event), boxes, shape);
      if (made) {
        setBoxes((list) => [...list, made]);
        setSelected(boxes.length);
      }
    }
    setGesture(null);
  };

  const place = fractionBoxStyle;
  const band = gesture?.kind === "band" ? spanRect(gesture.start, gesture.end) : null;
  const applyLabel = () => updateSelected((b) => ({ ...b, label: labelDraft }));

  return (
    <div
      className="occlusion-backdrop"
      role="presentation"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) props.onCancel();
      }}
    >
      <div
        className="occlusion-modal"
        role="dialog"
        aria-modal="true"
        aria-label="New occlusion card"
      >
        <header className="occlusion-header">
          <h2>New occlusion card</h2>
          <span className="muted">
            {plural(boxes.length, "box", "boxes")} → {plural(cardCount, "card", "cards")}
          </span>
          <button
            type="button"
            className="occlusion-close"
            aria-label="Close"
            onClick={props.onCancel}
          >
            ✕
          </button>
        </header>
        <p className="muted small">
          Drag empty space to draw · drag a box to move · handles to resize · click to label/group ·
        </p>
        <div className="occlusion-stage">
          {loadError ? <p className="card-notice">{loadError}</p> : null}
          {picture ? (
            <div
              className="occlusion-frame"
              ref={frame}
              onPointerDown={onFrameDown}
              onPointerMove={onFrameMove}
              onPointerUp={onFrameUp}
              onPointerCancel={() => setGesture(null)}
            >
              <img src={picture} alt="" draggable={false} />
              {boxes.map((b, i) => (
                <div
                  // biome-ignore lint/suspicious/noArrayIndexKey: boxes have no id of their own
                  key={i}
                  data-box={i}
                  className={`occlusion-edit-box${b.shape === "ellipse" ? " occlusion-ellipse" : ""}${i === selected ? " selected" : ""}`}
                  style={place(b)}
                >
                  <span className="occlusion-edit-tag">
                    G{occlusionGroupOf(b, i) + 1}
                    {b.label ? ` ${b.label}` : ""}
                  </span>
                  {i === selected
                    ? HANDLES.map((h) => (
                        <span
                          key={h}
                          data-handle={h}
                          className={`occlusion-handle occlusion-handle-${h}`}
                        />
                      ))
                    : null}
                </div>
              ))}
              {band ? <div className="occlusion-band" style={place(band)} /> : null}
            </div>
          ) : loadError ? null : (
            <p className="muted">Loading image…</p>
          )}
        </div>
        <div className="occlusion-controls">
          <fieldset className="occlusion-shape">
            <legend className="muted small">
              New boxes use this shape · drag a box to move · arrow keys nudge
            </legend>
            <button type="button" aria-pressed={shape === "rect"} onClick={() => setShape("rect")}>
              ▭ Rectangle
            </button>
            <button
              type="button"
              aria-pressed={shape === "ellipse"}
              onClick={() => setShape("ellipse")}
            >
              ◯ Ellipse
            </button>
          </fieldset>
          {selectedBox && selected !== null ? (
            <div className="occlusion-box-controls">
              <span>Box {selected + 1}:</span>
              <input
                type="text"
                aria-label="Box label"
                placeholder="label (shown when revealed) — e.g. process step"
                value={labelDraft}
                onChange={(e) => setLabelDraft(e.target.value)}
                onBlur={applyLabel}
                onKeyDown={(e) => {
                  if (e.key === "Enter") applyLabel();
                }}
              />
              <input
                type="number"
                aria-label="Box group"
                min={1}
                value={occlusionGroupOf(selectedBox, selected) + 1}
                onChange={(e) => {
                  const n = Math.floor(Number(e.target.value));
                  updateSelected((b) => ({
                    ...b,
                    group: Number.isFinite(n) ? Math.max(1, n) - 1 : 0,
                  }));
                }}
              />
              <button type="button" onClick={duplicate}>
                Duplicate ⟦Ctrl+D⟧
              </button>
              <button type="button" onClick={remove}>
                Remove ⟦Del⟧
              </button>
            </div>
          ) : null}
          <p className="muted small">Same group # = tested together · Del removes · Esc cancels</p>
          <fieldset className="occlusion-modes">
            {MODES.map((m) => (
              <label key={m.id} title={m.hint}>
                <input
                  type="radio"
                  name="occlusion-mode"
                  checked={mode === m.id}
                  onChange={() => setMode(m.id)}
                />
                {m.label}
                <span className="muted small"> {m.hint}</span>
              </label>
            ))}
          </fieldset>
          <input
            type="text"
            className="occlusion-title"
            aria-label="Title"
            placeholder="What does this diagram show? (required)"
            value={title}
            onChange={(e) => setTitle(e.target.value)}
          />
          <TagInput value={tags} onChange={setTags} />
          {error ? <p className="card-notice">{error}</p> : null}
        </div>
        <footer className="occlusion-footer">
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
          <button
            type="button"
            className="primary"
            disabled={!canSave}
            onClick={() => void doSave()}
          >
            {saving ? "Saving…" : `Save ${plural(cardCount, "card", "cards")} ⟦Ctrl+Enter⟧`}
          </button>
        </footer>
      </div>
    </div>
  );
}

export default OcclusionEditor;
