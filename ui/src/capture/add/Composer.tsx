// The frame every capture composer shares: its own inputs, a title field, a
// tag field, the action button (disabled with "Importing…" while it runs) and
// the error line of its last failure.

import type { ReactNode } from "react";
import { TagInput } from "../editor/TagInput";

export interface ComposerProps {
  title: string;
  onTitle: (title: string) => void;
  titlePlaceholder: string;
  tags: string[];
  onTags: (tags: string[]) => void;
  actionLabel: string;
  running: boolean;
  error: string | null;
  onAction: () => void;
  /** No button: the composer's input starts the capture itself (a paste). */
  hideAction?: boolean;
  children: ReactNode;
}

export function Composer(props: ComposerProps) {
  return (
    <div className="add-composer panel">
      {props.children}
      <label className="add-field">
        <span className="add-field-label">Title</span>
        <input
          value={props.title}
          placeholder={props.titlePlaceholder}
          onChange={(event) => props.onTitle(event.target.value)}
        />
      </label>
      <div className="add-field">
        <span className="add-field-label">Tags</span>
        <TagInput value={props.tags} onChange={props.onTags} />
      </div>
      {props.hideAction ? null : (
        <div className="add-composer-actions">
          <button
            type="button"
            className="primary"
            disabled={props.running}
            onClick={props.onAction}
          >
            {props.running ? "Importing…" : props.actionLabel}
          </button>
        </div>
      )}
      {props.error ? (
        <p className="add-error" role="alert">
          {props.error}
        </p>
      ) : null}
    </div>
  );
}

/** A one-line field of a composer whose Enter starts the capture. */
export function SubmitField(props: {
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
  onSubmit: () => void;
}) {
  return (
    <label className="add-field">
      <span className="add-field-label">{props.label}</span>
      <input
        value={props.value}
        placeholder={props.placeholder}
        onChange={(event) => props.onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            props.onSubmit();
          }
        }}
      />
    </label>
  );
}
