// "Extract + edit": the extract's title and note (in the Markdown note
// editor), edited before it is saved.

import type { KeyboardEvent } from "react";
import { NoteMarkdownEditor } from "../../capture/noteEditor/NoteMarkdownEditor";

export interface ExtractDraft {
  title: string;
  content: string;
}

/**
 * Ctrl+Enter saves, Escape cancels: the keys of every extract editor. The
 * note editor inside leaves both to this handler (it has no shortcuts of its
 * own there), so each press acts once.
 */
export function editorKeys(onSave: () => void, onCancel: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      onSave();
    } else if (e.key === "Escape") {
      e.preventDefault();
      onCancel();
    }
  };
}

export function ExtractEditPanel(props: {
  draft: ExtractDraft;
  onChange: (draft: ExtractDraft) => void;
  onSave: () => void;
  onCancel: () => void;
}) {
  const { draft, onChange, onSave, onCancel } = props;
  return (
    <div
      className="article-edit-panel"
      role="dialog"
      aria-label="Extract + edit"
      onKeyDown={editorKeys(onSave, onCancel)}
    >
      <h3>Extract + edit</h3>
      <input
        aria-label="Title"
        value={draft.title}
        onChange={(e) => onChange({ ...draft, title: e.target.value })}
      />
      <NoteMarkdownEditor
        value={draft.content}
        onChange={(content) => onChange({ ...draft, content })}
        ariaLabel="Content"
        minRows={6}
      />
      <div className="article-edit-actions">
        <button type="button" onClick={onSave}>
          Save extract [Ctrl+Enter]
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
