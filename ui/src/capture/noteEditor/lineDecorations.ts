// Turns the line rules into CodeMirror decorations: one line decoration per
// visible line (`note-markdown-line`, `data-line`, `dir`, block classes, the
// active line), and in live mode the inline marks and image previews.

import {
  type EditorState,
  type Extension,
  StateEffect,
  StateField,
  type Text,
} from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  type EditorView,
  ViewPlugin,
  type ViewUpdate,
  WidgetType,
} from "@codemirror/view";
import {
  type EditorDirection,
  type InlineKind,
  leftToRightLines,
  styleLine,
} from "./markdownLines";

export type EditorMode = "live" | "source";

export interface LineConfig {
  mode: EditorMode;
  direction: EditorDirection;
}

export const setLineConfig = StateEffect.define<LineConfig>();
/** Sent when an image address became known, so previews are drawn again. */
export const imagesResolved = StateEffect.define<null>();

export const lineConfig = StateField.define<LineConfig>({
  create: () => ({ mode: "live", direction: "auto" }),
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setLineConfig)) return effect.value;
    return value;
  },
});

/** The display address of an image target: a string, null (no preview), or undefined (not known yet). */
export type ImageAddress = (target: string, view: EditorView) => string | null | undefined;

const MARK_SPECS: Record<
  Exclude<InlineKind, "link-construct">,
  Parameters<typeof Decoration.mark>[0]
> = {
  token: { class: "note-markdown-token" },
  strong: { tagName: "strong" },
  em: { tagName: "em" },
  code: { tagName: "code" },
  math: { class: "note-markdown-math" },
  "math-display": { class: "note-markdown-math note-markdown-math-display" },
  link: { class: "note-markdown-link" },
  "image-construct": { class: "note-markdown-image-construct" },
};
const MARKS = Object.fromEntries(
  Object.entries(MARK_SPECS).map(([kind, spec]) => [kind, Decoration.mark(spec)]),
) as Record<string, Decoration>;
const LINK = Decoration.mark({ class: "note-markdown-link-construct" });
const ACTIVE_LINK = Decoration.mark({
  class: "note-markdown-link-construct note-markdown-active-link",
});

class ImagePreview extends WidgetType {
  constructor(
    readonly url: string | null,
    readonly alt: string,
  ) {
    super();
  }
  override eq(other: ImagePreview): boolean {
    return other.url === this.url && other.alt === this.alt;
  }
  toDOM(): HTMLElement {
    const span = document.createElement("span");
    span.contentEditable = "false";
    if (this.url === null) {
      span.className = "note-markdown-image-missing";
      span.textContent = this.alt || "image";
      span.title = "Image not available";
      return span;
    }
    span.className = "note-markdown-image-preview";
    const img = document.createElement("img");
    img.alt = this.alt;
    img.src = this.url;
    img.addEventListener("error", () => {
      span.className = "note-markdown-image-missing";
      span.title = "Image not available";
      span.textContent = this.alt || "image";
    });
    span.append(img);
    return span;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

/** The left-to-right flags of every line, kept per document. */
const directionCache = new WeakMap<Text, boolean[]>();
function forcedLtr(doc: Text): boolean[] {
  let flags = directionCache.get(doc);
  if (!flags) {
    const lines: string[] = [];
    for (const line of doc.iterLines()) lines.push(line);
    flags = leftToRightLines(lines);
    directionCache.set(doc, flags);
  }
  return flags;
}

function build(view: EditorView, address: ImageAddress): DecorationSet {
  const state: EditorState = view.state;
  const { mode, direction } = state.field(lineConfig);
  const ltr = forcedLtr(state.doc);
  const caret = state.selection.main.head;
  const activeLine = state.doc.lineAt(caret).number;
  const ranges = [];
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = state.doc.lineAt(pos);
      const live = mode === "live" ? styleLine(line.text) : null;
      let cls = "note-markdown-line";
      if (live && live.classes.length > 0) cls += ` ${live.classes.join(" ")}`;
      if (line.number === activeLine) cls += " note-markdown-active-line";
      ranges.push(
        Decoration.line({
          attributes: {
            class: cls,
            "data-line": String(line.number - 1),
            dir: ltr[line.number - 1] ? "ltr" : direction,
          },
        }).range(line.from),
      );
      if (live) {
        for (const m of live.marks) {
          if (m.to <= m.from) continue;
          const from = line.from + m.from;
          const to = line.from + m.to;
          const deco =
            m.kind === "link-construct"
              ? caret >= from && caret <= to
                ? ACTIVE_LINK
                : LINK
              : (MARKS[m.kind] as Decoration);
          ranges.push(deco.range(from, to));
        }
        for (const image of live.images) {
          const url = address(image.target, view);
          if (url === undefined) continue;
          ranges.push(
            Decoration.widget({ widget: new ImagePreview(url, image.alt), side: 1 }).range(
              line.from + image.to,
            ),
          );
        }
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(ranges, true);
}

/** The decorations, rebuilt for the visible lines whenever text, caret, view or mode change. */
export function lineDecorations(address: ImageAddress): Extension {
  return [
    lineConfig,
    ViewPlugin.fromClass(
      class {
        decorations: DecorationSet;
        constructor(view: EditorView) {
          this.decorations = build(view, address);
        }
        update(u: ViewUpdate) {
          const effects = u.transactions.some((tr) =>
            tr.effects.some((e) => e.is(setLineConfig) || e.is(imagesResolved)),
          );
          if (u.docChanged || u.viewportChanged || u.selectionSet || effects) {
            this.decorations = build(u.view, address);
          }
        }
      },
      { decorations: (v) => v.decorations },
    ),
  ];
}
