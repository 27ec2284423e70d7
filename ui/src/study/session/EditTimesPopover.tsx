// "✎ Edit times" on a time extract in the session: its title, start and end,
// and note. The title and note are saved when their field loses the focus;
// Save writes them too and, when the times changed, the new locator.

import { useState } from "react";
import { NoteMarkdownEditor } from "../../capture/noteEditor/NoteMarkdownEditor";
import { failureText } from "../../platform";
import { formatPreciseClock } from "../../reading/frame/clock";
import { parseTimeRange } from "../../reading/time/timeLocator";
import { updateTopicLocator } from "../../storage/locatorIndex";
import { type TopicRow, updateTopicText } from "../../storage/repositories/topics";
import { editedTimeLocator } from "./topicPresentation";

export interface TopicEdit {
  title: string;
  content: string;
  locator: string | null;
}

export function EditTimesPopover(props: {
  topic: TopicRow;
  onSaved: (edit: TopicEdit) => void;
  onClose: () => void;
}) {
  const { topic, onSaved, onClose } = props;
  const range = parseTimeRange(topic.locator);
  const [title, setTitle] = useState(topic.title);
  const [content, setContent] = useState(topic.content);
  const [start, setStart] = useState(range ? formatPreciseClock(range.start) : "");
  const [end, setEnd] = useState(range?.end !== undefined ? formatPreciseClock(range.end) : "");
  const [changed, setChanged] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // What is stored now, so that a blur writes only a real change.
  const [stored, setStored] = useState({ title: topic.title, content: topic.content });

  const saveText = async (text: { title?: string; content?: string }) => {
    try {
      await updateTopicText(topic.id, text);
      const next = { ...stored, ...text };
      setStored(next);
      onSaved({ ...next, locator: topic.locator });
    } catch (cause) {
      setError(failureText(cause));
    }
  };

  const save = async () => {
    const times = editedTimeLocator(topic.locator, start, end);
    if ("error" in times) {
      setError(times.error);
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await updateTopicText(topic.id, { title, content });
      if (times.locator !== null) await updateTopicLocator(topic.id, times.locator);
      setStored({ title, content });
      setChanged(false);
      onSaved({ title, content, locator: times.locator ?? topic.locator });
      onClose();
    } catch (cause) {
      setError(failureText(cause));
    } finally {
      setSaving(false);
    }
  };

  const edit =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      set(value);
      setChanged(true);
    };

  return (
    <div
      className="review-edit-times"
      role="dialog"
      // The session's keys wait while it is open (Enter must not take the next rep).
      aria-modal="true"
      aria-label="Extract"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <h3>Extract</h3>
      <input
        aria-label="Title"
        value={title}
        onChange={(e) => edit(setTitle)(e.target.value)}
        onBlur={() => {
          if (title !== stored.title) void saveText({ title });
        }}
      />
      <div className="review-edit-times-row">
        <label>
          <span>Start</span>
          <input
            aria-label="Start"
            value={start}
            onChange={(e) => edit(setStart)(e.target.value)}
          />
        </label>
        <label>
          <span>End</span>
          <input aria-label="End" value={end} onChange={(e) => edit(setEnd)(e.target.value)} />
        </label>
      </div>
      <NoteMarkdownEditor
        value={content}
        onChange={edit(setContent)}
        ariaLabel="Note"
        placeholder="Note…"
        minRows={3}
        toolbar="none"
        onBlur={() => {
          if (content !== stored.content) void saveText({ content });
        }}
      />
      {error ? (
        <p className="review-edit-times-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="review-edit-times-actions">
        <button
          type="button"
          className="primary"
          disabled={!changed || saving}
          onClick={() => void save()}
        >
          Save
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}
