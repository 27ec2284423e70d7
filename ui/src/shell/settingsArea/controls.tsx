// Controls shared by the Settings sections: the labelled row, the switch,
// the button group and the colour field.

import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { type AppSettings, isColour, type SettingField } from "../settings";
import { colourChange, pickerColour, settleColourDraft } from "./colorDraft";

/** The settings fields that hold a number. */
export type NumberSettingField = {
  [F in SettingField]: AppSettings[F] extends number ? F : never;
}[SettingField];

export function SettingRow(props: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-label">
        <div>{props.label}</div>
        {props.hint !== undefined ? (
          <div className="setting-hint muted small">{props.hint}</div>
        ) : null}
      </div>
      <div className="setting-control">{props.children}</div>
    </div>
  );
}

export function Switch(props: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
}) {
  return (
    <label className="toggle-switch">
      <input
        type="checkbox"
        checked={props.checked}
        aria-label={props.label}
        onChange={(event) => props.onChange(event.target.checked)}
      />
      <span className="toggle-track" />
    </label>
  );
}

/** A failure line in the danger colour, read out when it appears; nothing without text. */
export function SettingError({ text }: { text: string | null }) {
  return text ? (
    <div className="settings-error small" role="alert">
      {text}
    </div>
  ) : null;
}

/** A section's confirmation overlay (the frame every dialog of the program uses). */
export { DialogFrame as ConfirmDialog } from "../ConfirmDialog";

export function ButtonGroup<T extends string>(props: {
  value: T;
  options: ReadonlyArray<{ value: T; label: string; title?: string }>;
  onChange: (value: T) => void;
  label: string;
}) {
  return (
    // biome-ignore lint/a11y/useSemanticElements: a joined row of buttons, not a form part
    <div className="btn-group" role="group" aria-label={props.label}>
      {props.options.map((option) => (
        <button
          type="button"
          key={option.value}
          className={option.value === props.value ? "btn-group-active" : undefined}
          aria-pressed={option.value === props.value}
          title={option.title}
          onClick={() => props.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

const commitDelayMs = 220;

export interface ThemeColorFieldProps {
  label: string;
  value: string;
  onChange: (colour: string) => void;
  compact?: boolean;
  active?: boolean;
  onActivate?: () => void;
}

/**
 * A colour picker with a hex input. Typing commits a valid colour after a
 * short pause; blur or Enter commits at once, and an invalid draft reverts.
 */
export function ThemeColorField(props: ThemeColorFieldProps) {
  const { label, value, onChange, compact, active, onActivate } = props;
  const [draft, setDraft] = useState(value);
  const pending = useRef<number | null>(null);
  const cancel = useCallback(() => {
    if (pending.current !== null) window.clearTimeout(pending.current);
    pending.current = null;
  }, []);

  useEffect(() => {
    cancel();
    setDraft(value);
  }, [value, cancel]);
  useEffect(() => cancel, [cancel]);

  const edit = (next: string) => {
    cancel();
    setDraft(next);
    if (isColour(next)) {
      pending.current = window.setTimeout(() => {
        pending.current = null;
        if (colourChange(next, value)) onChange(next);
      }, commitDelayMs);
    }
  };

  const settle = () => {
    cancel();
    const { commit, revertTo } = settleColourDraft(draft, value);
    if (commit !== null) onChange(commit);
    if (revertTo !== null) setDraft(revertTo);
  };

  let className = "theme-color-field";
  if (compact) className += " theme-color-field-compact";
  if (active) className += " theme-color-field-active";
  return (
    <label className={className} onPointerDown={onActivate} onFocus={onActivate}>
      <span>{label}</span>
      <input
        type="color"
        aria-label={label}
        value={pickerColour(draft, value).toLowerCase()}
        onChange={(event) => edit(event.target.value)}
      />
      <input
        type="text"
        className="settings-hex-input"
        maxLength={7}
        spellCheck={false}
        value={draft}
        onChange={(event) => edit(event.target.value)}
        onBlur={settle}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            settle();
          }
        }}
      />
    </label>
  );
}

/**
 * A range input for one setting. A stored value above the top (another
 * screen may allow more) sits at the top but is only rewritten when moved.
 */
export function SettingSlider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
}) {
  return (
    <input
      type="range"
      className="settings-slider"
      min={props.min}
      max={props.max}
      step={props.step}
      value={Math.min(props.max, Math.max(props.min, props.value))}
      aria-label={props.label}
      onChange={(event) => props.onChange(Number(event.target.value))}
    />
  );
}

/**
 * A number field that keeps what is typed and commits it on Enter or when it
 * loses focus; `commit` turns the text into the stored number (its clamp).
 */
export function CommittedNumberField(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  commit: (text: string) => number;
  onChange: (value: number) => void;
}) {
  const [draft, setDraft] = useState(String(props.value));
  useEffect(() => setDraft(String(props.value)), [props.value]);
  const settle = () => {
    const next = props.commit(draft);
    setDraft(String(next));
    if (next !== props.value) props.onChange(next);
  };
  return (
    <input
      type="number"
      className="settings-number"
      min={props.min}
      max={props.max}
      aria-label={props.label}
      value={draft}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={settle}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          settle();
        }
      }}
    />
  );
}
