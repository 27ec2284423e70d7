// An extract's title edited in place: a click opens the field, Enter or
// leaving it saves, Escape keeps the old title. A blank title keeps the old one.

import { type KeyboardEvent, useEffect, useState } from "react";

export function PaneTitle(props: { title: string; onSave: (title: string) => Promise<void> }) {
  const [shown, setShown] = useState(props.title);
  const [draft, setDraft] = useState<string | null>(null);
  useEffect(() => setShown(props.title), [props.title]);

  const commit = () => {
    if (draft === null) return;
    const title = draft.trim();
    setDraft(null);
    if (!title || title === shown) return;
    const before = shown;
    setShown(title);
    props.onSave(title).catch(() => setShown(before));
  };

  // The field's keys are its own: none reaches the pane's extract, cloze and card keys.
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.key === "Enter") {
      event.preventDefault();
      commit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      setDraft(null);
    }
  };

  if (draft !== null) {
    return (
      <input
        className="pane-title pane-title-field"
        aria-label="Title"
        // biome-ignore lint/a11y/noAutofocus: the field opens because the learner clicked the title
        autoFocus
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={commit}
      />
    );
  }
  return (
    <button
      type="button"
      className="pane-title"
      title="Click to edit the title"
      onClick={() => setDraft(shown)}
    >
      {shown || "Untitled"}
    </button>
  );
}
