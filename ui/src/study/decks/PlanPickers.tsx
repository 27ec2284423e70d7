// The plan builder's pickers: a source ("All sources" and the recent ones,
// or title matches) and a course or topic (title matches from two letters).
// Arrow keys move the highlight, Enter chooses, Escape closes.

import { type KeyboardEvent, useEffect, useState } from "react";
import { listSources, searchSourcesByTitle } from "../../storage/repositories/sources";
import { searchTopicsByTitle } from "./topicSearch";

type Choice = { id: string; title: string } | null;

const RECENT_SOURCES = 8;

function Picker(props: {
  value: Choice;
  placeholder: string;
  emptyLabel: string | null;
  search: (text: string) => Promise<{ id: string; title: string }[]>;
  noMatch: (text: string) => string;
  onChange: (choice: Choice) => void;
}) {
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [options, setOptions] = useState<Choice[]>([]);
  const [active, setActive] = useState(0);
  const { search, emptyLabel } = props;

  useEffect(() => {
    if (!open) return;
    let live = true;
    search(text).then(
      (rows) => {
        if (!live) return;
        const list: Choice[] = rows.map((r) => ({ id: r.id, title: r.title }));
        setOptions(emptyLabel !== null && text === "" ? [null, ...list] : list);
        setActive(0);
      },
      () => live && setOptions([]),
    );
    return () => {
      live = false;
    };
  }, [open, text, search, emptyLabel]);

  const choose = (choice: Choice) => {
    props.onChange(choice);
    setText("");
    setOpen(false);
  };

  const onKey = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown") setActive((i) => Math.min(options.length - 1, i + 1));
    else if (event.key === "ArrowUp") setActive((i) => Math.max(0, i - 1));
    else if (event.key === "Enter" && options.length > 0) choose(options[active] ?? null);
    else if (event.key === "Escape") setOpen(false);
    else return;
    event.preventDefault();
  };

  return (
    <span className="study-picker">
      <input
        aria-label={props.placeholder}
        placeholder={props.placeholder}
        value={open ? text : (props.value?.title ?? emptyLabel ?? "")}
        onFocus={() => setOpen(true)}
        onBlur={() => setTimeout(() => setOpen(false), 150)}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
      />
      {open ? (
        <ul className="study-picker-list">
          {options.map((o, i) => (
            <li key={o?.id ?? "none"} className={i === active ? "active" : ""}>
              <button type="button" tabIndex={-1} onMouseDown={() => choose(o)}>
                {o ? o.title || "Untitled" : emptyLabel}
              </button>
            </li>
          ))}
          {options.length === 0 && text.trim() !== "" ? (
            <li className="muted">{props.noMatch(text)}</li>
          ) : null}
        </ul>
      ) : null}
    </span>
  );
}

const searchSources = (text: string) =>
  text.trim() === "" ? listSources(RECENT_SOURCES, 0) : searchSourcesByTitle(text.trim(), 12);

export function StudySourcePicker(props: { value: Choice; onChange: (c: Choice) => void }) {
  return (
    <Picker
      {...props}
      placeholder="All sources"
      emptyLabel="All sources"
      search={searchSources}
      noMatch={(text) => `No sources match “${text}”`}
    />
  );
}

export function StudyTopicPicker(props: { value: Choice; onChange: (c: Choice) => void }) {
  return (
    <Picker
      {...props}
      placeholder="Search courses or topics"
      emptyLabel={null}
      search={searchTopicsByTitle}
      noMatch={(text) => `No topic matches "${text}"`}
    />
  );
}
