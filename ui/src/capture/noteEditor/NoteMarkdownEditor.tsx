// The one Markdown editing surface of the program (card fields and notes),
// on CodeMirror. The text stays plain Markdown lines; in live mode each line
// is styled as it will look while its markers stay in the text. The editor
// keeps its own 200-step undo history, saves pasted pictures to the media
// store at once, and follows the device's Markdown editor settings.

import { defaultKeymap } from "@codemirror/commands";
import {
  Annotation,
  EditorSelection,
  EditorState,
  Prec,
  type Text,
  Transaction,
  type TransactionSpec,
} from "@codemirror/state";
import { EditorView, keymap, placeholder as placeholderText } from "@codemirror/view";
import {
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type Ref,
  useEffect,
  useImperativeHandle,
  useRef,
  useState,
} from "react";
import { clipboardFiles, clipboardImages, pasteCarriesNothing } from "../add/clipboardImages";
import { EditHistory } from "./editHistory";
import { imageAddress, imagesFromHtml, saveImageFile } from "./editorMedia";
import {
  type EditorMode,
  imagesResolved,
  type LineConfig,
  lineConfig,
  lineDecorations,
  setLineConfig,
} from "./lineDecorations";
import type { EditorDirection } from "./markdownLines";
import { applyToolbarAction, toolbarActions } from "./toolbarEdits";
import "./noteEditor.css";

export interface TextSelection {
  start: number;
  end: number;
}

export interface NoteMarkdownEditorHandle {
  focus(selection?: TextSelection): void;
  insertText(text: string): void;
  getSelection(): TextSelection | null;
  setSelection(selection: TextSelection): void;
  containsTarget(node: Node | null): boolean;
  rootElement(): HTMLElement | null;
}

export interface EditorFilesContext {
  source: "paste" | "drop";
  selection: TextSelection | null;
  insertText: (text: string) => void;
}

export interface NoteMarkdownEditorProps {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  className?: string;
  autoFocus?: boolean;
  minRows?: number;
  bodyStyle?: CSSProperties;
  toolbar?: "full" | "compact" | "none";
  ariaLabel?: string;
  onBlur?: () => void;
  /** Called first; an event it prevents skips the editor's own keys. */
  onKeyDown?: (event: KeyboardEvent) => void;
  /** Answers true when it took the files, false to let the editor handle them. */
  onFiles?: (files: File[], context: EditorFilesContext) => boolean | Promise<boolean>;
  onSaveShortcut?: () => void;
  onCancelShortcut?: () => void;
  ref?: Ref<NoteMarkdownEditorHandle>;
}

interface HistoryEntry {
  doc: Text;
  selection: EditorSelection;
}

/** Changes the editor makes itself (undo, redo, a new value from outside) push no history. */
const ownChange = Annotation.define<"history" | "outside">();

/** Line breaks as LF, no-break spaces as blanks. */
export function normalizeEditorText(text: string): string {
  return text.replace(/\r\n?/g, "\n").replace(/\u00a0/g, " ");
}

function rootDirection(): EditorDirection {
  const d = document.documentElement.getAttribute("data-markdown-editor-direction");
  return d === "ltr" || d === "rtl" ? d : "auto";
}

function rootMode(): EditorMode {
  return document.documentElement.getAttribute("data-markdown-editor-mode") === "source"
    ? "source"
    : "live";
}

/** Inserted no-break spaces become blanks before the change lands. */
const noBreakSpaces = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged) return tr;
  let found = false;
  tr.changes.iterChanges((_a, _b, _c, _d, inserted) => {
    if (!found && inserted.toString().includes("\u00a0")) found = true;
  });
  if (!found) return tr;
  const changes: Array<{ from: number; to: number; insert: string }> = [];
  tr.changes.iterChanges((from, to, _c, _d, inserted) => {
    changes.push({ from, to, insert: inserted.toString().replace(/\u00a0/g, " ") });
  });
  const spec: TransactionSpec = {
    changes,
    selection: tr.selection,
    effects: tr.effects,
    scrollIntoView: tr.scrollIntoView,
  };
  const userEvent = tr.annotation(Transaction.userEvent);
  if (userEvent !== undefined) spec.userEvent = userEvent;
  return spec;
});

/** The one change that turns `current` into `target`: common ends kept. */
function diff(current: string, target: string): { from: number; to: number; insert: string } {
  let start = 0;
  const max = Math.min(current.length, target.length);
  while (start < max && current.charCodeAt(start) === target.charCodeAt(start)) start++;
  let end = 0;
  while (
    end < max - start &&
    current.charCodeAt(current.length - 1 - end) === target.charCodeAt(target.length - 1 - end)
  ) {
    end++;
  }
  return {
    from: start,
    to: current.length - end,
    insert: target.slice(start, target.length - end),
  };
}

/** Enter and Tab put plain text in, with no indenting or list continuation. */
function typeIn(view: EditorView, text: string): boolean {
  view.dispatch(view.state.replaceSelection(text), { userEvent: "input.type" });
  return true;
}

function clampSelection(selection: EditorSelection, length: number): EditorSelection {
  const r = selection.main;
  return EditorSelection.single(Math.min(r.anchor, length), Math.min(r.head, length));
}

export function NoteMarkdownEditor(props: NoteMarkdownEditorProps) {
  const {
    value,
    placeholder = "Body...",
    className,
    autoFocus,
    minRows,
    bodyStyle,
    toolbar = "full",
    ref,
  } = props;
  const host = useRef<HTMLDivElement>(null);
  const frame = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const history = useRef(
    new EditHistory<HistoryEntry>((a, b) => a.doc.eq(b.doc) && a.selection.eq(b.selection)),
  );
  const reported = useRef(normalizeEditorText(value));
  const latest = useRef(props);
  latest.current = props;
  const [mode, setMode] = useState<EditorMode>(rootMode);

  const view = () => viewRef.current;

  const restore = (entry: HistoryEntry | null) => {
    const v = view();
    if (!v || !entry) return;
    const target = entry.doc.toString();
    v.dispatch({
      changes: diff(v.state.doc.toString(), target),
      selection: clampSelection(entry.selection, target.length),
      annotations: ownChange.of("history"),
      scrollIntoView: true,
    });
  };
  const current = (): HistoryEntry | null => {
    const v = view();
    return v ? { doc: v.state.doc, selection: v.state.selection } : null;
  };
  const undo = () => {
    const now = current();
    if (now) restore(history.current.undo(now));
    return true;
  };
  const redo = () => {
    const now = current();
    if (now) restore(history.current.redo(now));
    return true;
  };

  const insertText = (text: string) => {
    const v = view();
    if (!v) return;
    const clean = normalizeEditorText(text);
    if (v.hasFocus) {
      v.dispatch(v.state.replaceSelection(clean), { userEvent: "input" });
    } else {
      const end = v.state.doc.length;
      v.dispatch({
        changes: { from: end, insert: clean },
        selection: EditorSelection.cursor(end + clean.length),
        userEvent: "input",
      });
    }
    v.focus();
  };

  const selectionOf = (v: EditorView): TextSelection => {
    const r = v.state.selection.main;
    return { start: r.from, end: r.to };
  };

  /** Files pasted or dropped: the owner first, else pictures go to the media store. */
  const takeFiles = async (files: File[], source: "paste" | "drop"): Promise<void> => {
    const v = view();
    if (!v) return;
    const owner = latest.current.onFiles;
    if (owner) {
      const took = await owner(files, { source, selection: selectionOf(v), insertText });
      if (took) return;
    }
    const lines: string[] = [];
    for (const file of files) {
      if (!file.type.startsWith("image/")) continue;
      try {
        lines.push(await saveImageFile(file));
      } catch (error) {
        console.warn("[markdown-editor] a pasted image could not be saved", error);
      }
    }
    if (lines.length > 0) insertText(lines.join("\n"));
  };

  // biome-ignore lint/correctness/useExhaustiveDependencies: the view is made once; props are read through `latest`
  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const keys = keymap.of([
      { key: "Enter", run: (v) => typeIn(v, "\n") },
      { key: "Tab", run: (v) => typeIn(v, "  ") },
      {
        key: "Mod-Enter",
        run: () => {
          latest.current.onSaveShortcut?.();
          return true;
        },
      },
      {
        key: "Escape",
        run: () => {
          if (!latest.current.onCancelShortcut) return false;
          latest.current.onCancelShortcut();
          return true;
        },
      },
      { key: "Mod-z", run: undo, preventDefault: true },
      { key: "Mod-Shift-z", run: redo, preventDefault: true },
      { key: "Mod-y", run: redo, preventDefault: true },
    ]);
    const events = EditorView.domEventHandlers({
      keydown(event) {
        latest.current.onKeyDown?.(event);
        return event.defaultPrevented;
      },
      beforeinput(event) {
        const step = { historyUndo: undo, historyRedo: redo }[event.inputType];
        if (!step) return false;
        event.preventDefault();
        return step();
      },
      paste(event) {
        const data = event.clipboardData;
        if (!data) return false;
        const files = clipboardFiles(data);
        if (files.length > 0) {
          event.preventDefault();
          void takeFiles(files, "paste");
          return true;
        }
        if (pasteCarriesNothing(data)) {
          event.preventDefault();
          clipboardImages().then(
            (images) => (images.length > 0 ? takeFiles(images, "paste") : undefined),
            (error: unknown) =>
              console.warn("[markdown-editor] the clipboard could not be read", error),
          );
          return true;
        }
        const html = data.getData("text/html");
        if (html && /<img[\s>]/i.test(html)) {
          event.preventDefault();
          imagesFromHtml(html).then(
            (lines) => {
              if (lines.length > 0) insertText(lines.join("\n"));
              else insertText(data.getData("text/plain"));
            },
            (error: unknown) => console.warn("[markdown-editor] pasted images failed", error),
          );
          return true;
        }
        return false;
      },
      drop(event) {
        const files = Array.from(event.dataTransfer?.files ?? []);
        if (files.length === 0) return false;
        event.preventDefault();
        void takeFiles(files, "drop");
        return true;
      },
      blur() {
        latest.current.onBlur?.();
        return false;
      },
    });
    const listener = EditorView.updateListener.of((u) => {
      if (!u.docChanged) return;
      const own = u.transactions.some((tr) => tr.annotation(ownChange) !== undefined);
      if (!own) history.current.push({ doc: u.startState.doc, selection: u.startState.selection });
      if (u.transactions.some((tr) => tr.annotation(ownChange) === "outside")) return;
      const text = u.state.doc.toString();
      reported.current = text;
      latest.current.onChange(text);
    });
    const config: LineConfig = { mode, direction: rootDirection() };
    const v = new EditorView({
      parent,
      state: EditorState.create({
        doc: reported.current,
        extensions: [
          Prec.highest(events),
          Prec.high(keys),
          keymap.of(defaultKeymap),
          noBreakSpaces,
          lineDecorations((target, ev) =>
            imageAddress(target, () => {
              if (viewRef.current === ev) ev.dispatch({ effects: imagesResolved.of(null) });
            }),
          ),
          lineConfig.init(() => config),
          EditorView.perLineTextDirection.of(true),
          EditorView.lineWrapping,
          placeholderText(latest.current.placeholder ?? placeholder),
          EditorView.contentAttributes.of({
            "aria-label": latest.current.ariaLabel ?? latest.current.placeholder ?? placeholder,
            "aria-multiline": "true",
          }),
          listener,
        ],
      }),
    });
    viewRef.current = v;
    if (autoFocus) v.focus();
    return () => {
      viewRef.current = null;
      v.destroy();
    };
  }, []);

  // A value that differs from what the editor reported is an outside change.
  useEffect(() => {
    const v = viewRef.current;
    const next = normalizeEditorText(value);
    if (!v || next === reported.current) return;
    reported.current = next;
    if (next === v.state.doc.toString()) return;
    v.dispatch({
      changes: diff(v.state.doc.toString(), next),
      annotations: ownChange.of("outside"),
    });
    history.current.clear();
  }, [value]);

  useEffect(() => {
    const v = viewRef.current;
    if (v && v.state.field(lineConfig).mode !== mode) {
      v.dispatch({ effects: setLineConfig.of({ ...v.state.field(lineConfig), mode }) });
    }
  }, [mode]);

  useImperativeHandle(ref, () => ({
    focus(selection) {
      const v = view();
      if (!v) return;
      if (selection) {
        const len = v.state.doc.length;
        v.dispatch({
          selection: EditorSelection.single(
            Math.min(selection.start, len),
            Math.min(selection.end, len),
          ),
          scrollIntoView: true,
        });
      }
      v.focus();
    },
    insertText,
    getSelection() {
      const v = view();
      if (!v) return null;
      const focusInside =
        v.hasFocus || (document.activeElement !== null && v.dom.contains(document.activeElement));
      return focusInside ? selectionOf(v) : null;
    },
    setSelection(selection) {
      const v = view();
      if (!v) return;
      const len = v.state.doc.length;
      v.dispatch({
        selection: EditorSelection.single(
          Math.min(selection.start, len),
          Math.min(selection.end, len),
        ),
      });
    },
    containsTarget: (node) => node !== null && (frame.current?.contains(node) ?? false),
    rootElement: () => frame.current,
  }));

  const runAction = (index: number) => {
    const v = view();
    const action = toolbarActions[index];
    if (!v || !action) return;
    const r = v.state.selection.main;
    const edit = applyToolbarAction(v.state.doc.toString(), r.from, r.to, action);
    v.dispatch({
      changes: edit.changes,
      selection: EditorSelection.single(edit.selection.anchor, edit.selection.head),
      userEvent: "input",
    });
    v.focus();
  };

  const style: CSSProperties & Record<string, string | number> = { ...bodyStyle };
  if (minRows !== undefined) style["--note-markdown-min-lines"] = minRows;
  const keepFocus = (event: { preventDefault: () => void }) => event.preventDefault();
  const modeToggle = (
    <button
      type="button"
      className="note-markdown-mode-toggle"
      onMouseDown={keepFocus}
      onClick={() => setMode((m) => (m === "live" ? "source" : "live"))}
      title={mode === "live" ? "Show the Markdown source" : "Show the live preview"}
    >
      {mode === "live" ? "Source" : "Live"}
    </button>
  );

  return (
    // biome-ignore lint/a11y/noStaticElementInteractions: a press on the frame only moves focus into the text
    <div
      ref={frame}
      className={`note-markdown-editor note-markdown-mode-${mode}${className ? ` ${className}` : ""}`}
      style={style}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) {
          event.preventDefault();
          view()?.focus();
        }
      }}
      onKeyDown={(event: ReactKeyboardEvent) => {
        if (event.target === event.currentTarget) view()?.focus();
      }}
    >
      {toolbar === "none" ? null : (
        <div className="note-markdown-toolbar" role="toolbar" aria-label="Formatting">
          {toolbar === "full"
            ? toolbarActions.map((action, i) => (
                <button
                  type="button"
                  key={action.label}
                  title={action.label}
                  aria-label={action.label}
                  onMouseDown={keepFocus}
                  onClick={() => runAction(i)}
                >
                  {action.label}
                </button>
              ))
            : null}
          {modeToggle}
        </div>
      )}
      <div ref={host} className="note-markdown-body" />
    </div>
  );
}
