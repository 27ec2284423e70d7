// The selection of a plain text surface (the Markdown reader, topic notes):
// kept as its own record (text, rendered-text range, Markdown, and on request
// the range in the Markdown source) and drawn as an overlay while the
// native selection is hidden, so that pressing a toolbar button does not
// lose it. The surface's keys run extract, card and cloze, one at a time.

import { type RefObject, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { isCardEditorOpen } from "../../capture/editor/cardEditorOpen";
import { isEditableTarget } from "../../shell/frame/fieldTarget";
import { getAction, keybindingsChangedEvent, keyComboFromEvent } from "../../shell/keybindings";
import { styleAfterIntent } from "../article/articleReaderRules";
import { registerArticleReaderActions } from "../frame/readerKeys";
import type { ReaderStyle } from "../frame/readerStyle";
import {
  OVERLAY_CLASS,
  rangeToTextOffsets,
  selectedTextAt,
  selectionMarkdown,
  sourceRangeOf,
  surfaceText,
  textOffsetsToRange,
} from "./markdownTextSurface";
import type { TextRange } from "./textMarks";

export const NATIVE_SUPPRESSED_CLASS = "markdown-native-selection-suppressed";
const SEGMENT_CLASS = "markdown-selection-overlay-segment";
const NOT_A_GESTURE = "button, input, select, summary, textarea, [role=button]";
const BLOCK_FOR_TRIPLE = "p, li, blockquote, td, th, figcaption, h1, h2, h3, h4, h5, h6, pre";
const DRAG_PX = 4;
const MULTI_CLICK_PX = 5;
const MULTI_CLICK_MS = 750;

export interface TextSelectionRecord {
  text: string;
  range: TextRange;
  markdown: string;
  /** With `captureSourceRange`: where the selection lies in `selectionContent`. */
  sourceRange: TextRange | null;
}

export interface TextSelectionActionHandlers {
  onExtract: (selection: TextSelectionRecord) => unknown;
  onCard: (selection: TextSelectionRecord | null) => unknown;
  onCloze: (selection: TextSelectionRecord) => unknown;
  cardRequiresSelection?: boolean;
}

export type ActionInFlight = "extract" | "card" | "cloze" | null;

export interface TextSelectionOptions {
  actions: TextSelectionActionHandlers;
  captureSourceRange?: boolean;
  enabled: boolean;
  readerStyle: ReaderStyle;
  patchReaderStyle: (patch: Partial<Omit<ReaderStyle, "version">>) => void;
  rootRef: RefObject<HTMLElement | null>;
  /** The Markdown the surface shows, for the source range. */
  selectionContent?: string | null;
  /** A new owner (another topic or file) drops the selection. */
  selectionOwnerKey?: string;
}

/** Draws the selection's rectangles over the surface, inside its positioned parent. */
function drawOverlay(root: HTMLElement, range: TextRange | null): void {
  const holder = root.parentElement;
  if (!holder) return;
  let overlay = holder.querySelector<HTMLElement>(`:scope > .${OVERLAY_CLASS}`);
  if (!range) {
    overlay?.remove();
    root.classList.remove(NATIVE_SUPPRESSED_CLASS);
    return;
  }
  const dom = textOffsetsToRange(root, range);
  if (!dom) return;
  if (!overlay) {
    overlay = document.createElement("div");
    overlay.className = OVERLAY_CLASS;
    overlay.setAttribute("aria-hidden", "true");
    holder.appendChild(overlay);
  }
  const base = holder.getBoundingClientRect();
  const segments = Array.from(dom.getClientRects())
    .filter((r) => r.width > 0.5 && r.height > 0.5)
    .map((r) => {
      const seg = document.createElement("div");
      seg.className = SEGMENT_CLASS;
      Object.assign(seg.style, {
        left: `${r.left - base.left + holder.scrollLeft}px`,
        top: `${r.top - base.top + holder.scrollTop}px`,
        width: `${r.width}px`,
        height: `${r.height}px`,
      });
      return seg;
    });
  overlay.replaceChildren(...segments);
  root.classList.add(NATIVE_SUPPRESSED_CLASS);
}

export function useTextSelectionActions(options: TextSelectionOptions) {
  const { enabled, rootRef, readerStyle, patchReaderStyle, selectionOwnerKey } = options;
  const [record, setRecord] = useState<TextSelectionRecord | null>(null);
  const [actionInFlight, setActionInFlight] = useState<ActionInFlight>(null);
  const [keysVersion, setKeysVersion] = useState(0);
  const latest = useRef(options);
  latest.current = options;
  const recordRef = useRef<TextSelectionRecord | null>(null);
  const inFlight = useRef<ActionInFlight>(null);

  const setSelection = useCallback(
    (next: TextSelectionRecord | null) => {
      recordRef.current = next;
      setRecord(next);
      const root = rootRef.current;
      if (root) drawOverlay(root, next?.range ?? null);
    },
    [rootRef],
  );

  const clearSelection = useCallback(() => {
    setSelection(null);
    const sel = window.getSelection();
    const root = rootRef.current;
    if (sel && root && sel.rangeCount > 0 && root.contains(sel.anchorNode)) sel.removeAllRanges();
  }, [rootRef, setSelection]);

  /** Reads the native selection into the record; a collapsed one inside the surface clears it. */
  const readSelection = useCallback((): TextSelectionRecord | null => {
    const root = rootRef.current;
    const sel = window.getSelection();
    if (!root || !sel || sel.rangeCount === 0) return recordRef.current;
    const dom = sel.getRangeAt(0);
    if (!root.contains(dom.commonAncestorContainer)) return recordRef.current;
    if (dom.collapsed) {
      setSelection(null);
      return null;
    }
    const text = surfaceText(root);
    const picked = selectedTextAt(text, rangeToTextOffsets(root, dom));
    if (picked.text === "") {
      setSelection(null);
      return null;
    }
    const { captureSourceRange, selectionContent } = latest.current;
    const next: TextSelectionRecord = {
      text: picked.text,
      range: picked.range,
      markdown: selectionMarkdown(root, dom),
      sourceRange:
        captureSourceRange && typeof selectionContent === "string"
          ? sourceRangeOf(root, picked.range, selectionContent)
          : null,
    };
    setSelection(next);
    return next;
  }, [rootRef, setSelection]);

  const syncSelectionSoon = useCallback(() => {
    setTimeout(() => readSelection(), 0);
  }, [readSelection]);

  // A new owner, or a surface switched off, starts without a selection.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the owner key and the switch say when to drop it
  useEffect(() => {
    setSelection(null);
  }, [selectionOwnerKey, enabled, setSelection]);

  // The overlay follows the text when the reading style moves it.
  // biome-ignore lint/correctness/useExhaustiveDependencies: the style changes where the text lies
  useEffect(() => {
    const root = rootRef.current;
    if (root && recordRef.current) drawOverlay(root, recordRef.current.range);
  }, [readerStyle, rootRef]);

  // Pointer gestures: a press that moves 4 px drags; three presses close together pick the block.
  useEffect(() => {
    const root = rootRef.current;
    if (!enabled || !root) return;
    let gesture: { x: number; y: number; dragged: boolean } | null = null;
    let clicks: { x: number; y: number; at: number; count: number } | null = null;
    const onDown = (event: PointerEvent) => {
      if ((event.target as Element).closest?.(NOT_A_GESTURE)) return;
      const near =
        clicks &&
        Math.hypot(event.clientX - clicks.x, event.clientY - clicks.y) < MULTI_CLICK_PX &&
        event.timeStamp - clicks.at < MULTI_CLICK_MS;
      clicks = {
        x: event.clientX,
        y: event.clientY,
        at: event.timeStamp,
        count: near && clicks ? clicks.count + 1 : 1,
      };
      gesture = { x: event.clientX, y: event.clientY, dragged: false };
      root.classList.remove(NATIVE_SUPPRESSED_CLASS);
    };
    const onMove = (event: PointerEvent) => {
      if (gesture && Math.hypot(event.clientX - gesture.x, event.clientY - gesture.y) >= DRAG_PX) {
        gesture.dragged = true;
      }
    };
    const onUp = (event: PointerEvent) => {
      if (!gesture) return;
      gesture = null;
      if (clicks && clicks.count >= 3) {
        const block = (event.target as Element).closest?.(BLOCK_FOR_TRIPLE);
        if (block && root.contains(block)) {
          const r = document.createRange();
          r.selectNodeContents(block);
          const sel = window.getSelection();
          sel?.removeAllRanges();
          sel?.addRange(r);
        }
      }
      syncSelectionSoon();
    };
    root.addEventListener("pointerdown", onDown);
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      root.removeEventListener("pointerdown", onDown);
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [enabled, rootRef, syncSelectionSoon]);

  const run = useCallback(
    async (kind: Exclude<ActionInFlight, null>) => {
      if (inFlight.current) return;
      const { actions } = latest.current;
      const current = recordRef.current ?? readSelection();
      const needsText = kind !== "card" || actions.cardRequiresSelection === true;
      if (needsText && !current?.text) return;
      inFlight.current = kind;
      setActionInFlight(kind);
      try {
        if (kind === "extract") await actions.onExtract(current as TextSelectionRecord);
        else if (kind === "cloze") await actions.onCloze(current as TextSelectionRecord);
        else await actions.onCard(current);
      } finally {
        inFlight.current = null;
        setActionInFlight(null);
        clearSelection();
      }
    },
    [readSelection, clearSelection],
  );
  const runExtract = useCallback(() => run("extract"), [run]);
  const runCard = useCallback(() => run("card"), [run]);
  const runCloze = useCallback(() => run("cloze"), [run]);

  const hasAttention = useCallback((): boolean => {
    const root = rootRef.current;
    if (!root) return false;
    if (recordRef.current || root.contains(document.activeElement)) return true;
    const sel = window.getSelection();
    return !!sel && sel.rangeCount > 0 && root.contains(sel.anchorNode);
  }, [rootRef]);

  useEffect(() => {
    registerArticleReaderActions();
    const onChanged = () => setKeysVersion((v) => v + 1);
    window.addEventListener(keybindingsChangedEvent, onChanged);
    return () => window.removeEventListener(keybindingsChangedEvent, onChanged);
  }, []);

  // biome-ignore lint/correctness/useExhaustiveDependencies: a changed binding changes the keys
  const keys = useMemo(
    () => ({
      extract: getAction("article.extract")?.key ?? "",
      card: getAction("article.newCard")?.key ?? "",
      cloze: getAction("article.tqCloze")?.key ?? "",
    }),
    [keysVersion],
  );

  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target) || isCardEditorOpen()) return;
      if (!hasAttention()) return;
      if (event.key === "Escape") {
        clearSelection();
        return;
      }
      const style = latest.current.readerStyle;
      if (!event.ctrlKey && !event.metaKey && !event.altKey) {
        const intent =
          event.key === "+" || event.key === "="
            ? "fontUp"
            : event.key === "-" || event.key === "_"
              ? "fontDown"
              : event.key === "0"
                ? "fontReset"
                : event.key === "f"
                  ? "cycleWidth"
                  : null;
        if (intent) {
          event.preventDefault();
          patchReaderStyle(styleAfterIntent(style, intent));
          return;
        }
      }
      const combo = keyComboFromEvent(event);
      if (combo === keys.extract) {
        event.preventDefault();
        void runExtract();
      } else if (combo === keys.cloze) {
        event.preventDefault();
        void runCloze();
      } else if (combo === keys.card) {
        event.preventDefault();
        void runCard();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [
    enabled,
    hasAttention,
    clearSelection,
    patchReaderStyle,
    keys,
    runExtract,
    runCloze,
    runCard,
  ]);

  return {
    actionInFlight,
    clearSelection,
    currentSelection: record,
    hasAttention,
    keys,
    readSelection,
    runCard,
    runCloze,
    runExtract,
    selectedText: record?.text ?? "",
    syncSelectionSoon,
  };
}
