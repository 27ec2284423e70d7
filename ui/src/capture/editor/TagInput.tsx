// The tag field: chosen names as chips and a draft with suggestions from
// the collection's tags.

import { useEffect, useRef, useState } from "react";
import { suggestTags } from "../../storage/repositories/tags";
import { addTagName } from "./tagNames";

export interface TagInputProps {
  value: string[];
  onChange: (names: string[]) => void;
  placeholder?: string;
}

export function TagInput({ value, onChange, placeholder = "add a tag…" }: TagInputProps) {
  const [draft, setDraft] = useState("");
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [open, setOpen] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const hideTimer = useRef<number | null>(null);
  const asked = useRef(0);

  useEffect(() => {
    const prefix = draft.trim();
    const request = ++asked.current;
    if (prefix === "") {
      setSuggestions([]);
      return;
    }
    suggestTags(prefix, 8).then(
      (rows) => {
        if (request !== asked.current) return;
        const chosen = new Set(value.map((v) => v.toLowerCase()));
        setSuggestions(rows.map((r) => r.name).filter((n) => !chosen.has(n.toLowerCase())));
      },
      () => undefined,
    );
  }, [draft, value]);

  useEffect(
    () => () => {
      if (hideTimer.current !== null) window.clearTimeout(hideTimer.current);
    },
    [],
  );

  const add = (name: string) => {
    onChange(addTagName(value, name));
    setDraft("");
    setSuggestions([]);
  };

  const showList = open && suggestions.length > 0;
  return (
    // biome-ignore lint/a11y/useKeyWithClickEvents: the draft inside takes the keys
    // biome-ignore lint/a11y/noStaticElementInteractions: a click on the chip area focuses the draft
    <div className="tag-input" onClick={() => input.current?.focus()}>
      {value.map((name) => (
        <span key={name} className="tag-chip">
          {name}
          <button
            type="button"
            aria-label={`Remove ${name}`}
            onClick={(event) => {
              event.stopPropagation();
              onChange(value.filter((v) => v !== name));
            }}
          >
            ✕
          </button>
        </span>
      ))}
      <input
        ref={input}
        className="tag-input-draft"
        value={draft}
        placeholder={value.length === 0 ? placeholder : undefined}
        aria-label="Tags"
        onChange={(event) => setDraft(event.target.value)}
        onFocus={() => setOpen(true)}
        onBlur={() => {
          hideTimer.current = window.setTimeout(() => setOpen(false), 120);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === ",") {
            event.preventDefault();
            add(draft);
          } else if (event.key === "Backspace" && draft === "" && value.length > 0) {
            onChange(value.slice(0, -1));
          } else if (event.key === "Escape" && showList) {
            event.preventDefault();
            event.stopPropagation();
            setOpen(false);
          }
        }}
      />
      {showList ? (
        <ul className="tag-suggestions" aria-label="Suggested tags">
          {suggestions.map((name) => (
            <li key={name}>
              <button
                type="button"
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => add(name)}
              >
                {name}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
