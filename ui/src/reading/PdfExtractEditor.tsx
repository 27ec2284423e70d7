// The PDF reader's extract editor: title and note of the draft (with the
// cut picture when there is one), saved with Ctrl+Enter, dropped with Escape.

import { editorKeys } from "./ExtractEditPanel";
import type { FractionRect, OcrProvenance } from "./extractLocators";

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

export function PdfExtractEditor(props: {
  draft: PdfDraft;
  onChange: (draft: PdfDraft) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { draft, onChange, onSave, onCancel } = props;
  const floating = draft.rect !== null && draft.rects.length > 0;
  return (
    <div
      className={`pdf-extract-editor ${floating ? "pdf-extract-floating" : "pdf-extract-docked"}`}
      role="dialog"
      aria-label="PDF extract"
      onKeyDown={editorKeys(onSave, onCancel)}
    >
      <input
        aria-label="Title"
        // biome-ignore lint/a11y/noAutofocus: the editor opens for typing
        autoFocus
        value={draft.title}
        onChange={(e) => onChange({ ...draft, title: e.target.value })}
      />
      {draft.image ? <img className="pdf-extract-picture" src={draft.image} alt="" /> : null}
      <textarea
        aria-label="Content"
        value={draft.content}
        onChange={(e) => onChange({ ...draft, content: e.target.value })}
      />
      <div className="pdf-extract-actions">
        <button type="button" className="primary" onClick={onSave}>
          Save ⟦Ctrl+Enter⟧
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
