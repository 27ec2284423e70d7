// The command palette: a searchable list of places to go, opened with the
// global key (Ctrl+K by default) or the title-bar button.

import { type KeyboardEvent, useEffect, useMemo, useRef, useState } from "react";
import type { AreaId } from "../contracts/areas";
import type { SettingsSectionId } from "../contracts/settingsSections";
import { NavIcon } from "./frame/NavIcon";
import {
  clampPaletteIndex,
  type PaletteEntry,
  paletteEntries,
  paletteEntryMatches,
  paletteKeyIndex,
} from "./paletteEntries";

export interface CommandPaletteProps {
  open: boolean;
  activeArea: AreaId;
  dueTotal: number;
  onClose: () => void;
  onGo: (area: AreaId) => void;
  onOpenSettings: (section: SettingsSectionId | null) => void;
}

export function CommandPalette(props: CommandPaletteProps) {
  const { open, activeArea, dueTotal, onClose, onGo, onOpenSettings } = props;
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setQuery("");
    setIndex(0);
    const timer = window.setTimeout(() => input.current?.focus(), 0);
    return () => window.clearTimeout(timer);
  }, [open]);

  const visible = useMemo(
    () => paletteEntries(dueTotal).filter((e) => paletteEntryMatches(e, query)),
    [dueTotal, query],
  );
  const selected = clampPaletteIndex(index, visible.length);
  useEffect(() => {
    if (selected !== index) setIndex(selected);
  }, [selected, index]);

  if (!open) return null;

  const run = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    onClose();
    if (entry.section !== undefined) onOpenSettings(entry.section);
    else onGo(entry.area);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key === "Enter") {
      event.preventDefault();
      run(visible[selected]);
      return;
    }
    const next = paletteKeyIndex(event.key, selected, visible.length);
    if (next !== null) {
      event.preventDefault();
      setIndex(next);
    }
  };

  const activeId = visible[selected]?.id;
  return (
    <div
      className="command-palette-overlay"
      role="dialog"
      aria-modal="true"
      aria-label="Command palette"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="command-palette">
        <div className="command-palette-input-row">
          <NavIcon name="command" />
          <input
            ref={input}
            type="text"
            value={query}
            placeholder="Search commands"
            aria-label="Search commands"
            aria-controls="command-palette-list"
            aria-activedescendant={activeId}
            spellCheck={false}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <kbd>Esc</kbd>
        </div>
        <div className="command-palette-list" id="command-palette-list" role="listbox">
          {visible.length === 0 ? <div className="command-palette-empty">No matches</div> : null}
          {visible.map((entry, i) => (
            <button
              type="button"
              key={entry.id}
              id={entry.id}
              role="option"
              aria-selected={i === selected}
              className={i === selected ? "command-palette-row selected" : "command-palette-row"}
              onMouseEnter={() => setIndex(i)}
              onClick={() => run(entry)}
            >
              <NavIcon name={entry.icon} />
              <span className="command-palette-main">
                <span className="command-palette-label">{entry.label}</span>
                <span className="command-palette-detail">{entry.detail}</span>
              </span>
              {entry.area === activeArea ? (
                <span className="command-palette-current">Current</span>
              ) : null}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
