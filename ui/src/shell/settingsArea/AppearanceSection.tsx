// Settings > Appearance: theme, density, scale, content type, corners,
// accent, highlight colours and the custom palette. Every change applies to
// the document at once through the settings hook.

import { useEffect, useState } from "react";
import type { SectionProps } from "../../contracts/settingsSections";
import {
  type AppSettings,
  accentPalettes,
  type CustomThemeColors,
  customAccentName,
  defaultCustomThemeColors,
  type SettingField,
} from "../settings";
import { ButtonGroup, SettingRow, Switch, ThemeColorField } from "./controls";

type ChoiceField = "theme" | "uiDensity" | "contentFontFamily" | "cornerStyle";

interface Choice {
  value: string;
  label: string;
  hint?: string;
}

/** The button-group rows, each with the hint of its current choice (the middle one when unknown). */
const choiceRows: Array<{ field: ChoiceField; label: string; options: Choice[] }> = [
  {
    field: "theme",
    label: "Theme",
    options: [
      { value: "dark", label: "☾ Dark" },
      { value: "light", label: "☀ Light" },
      { value: "system", label: "⊙ System" },
    ],
  },
  {
    field: "uiDensity",
    label: "Density",
    options: [
      { value: "compact", label: "Compact", hint: "Tighter spacing" },
      { value: "comfortable", label: "Comfortable", hint: "Balanced spacing" },
      { value: "spacious", label: "Spacious", hint: "More breathing room" },
    ],
  },
  {
    field: "contentFontFamily",
    label: "Content font",
    options: [
      { value: "serif", label: "Serif", hint: "Book-like reading" },
      { value: "sans", label: "Sans", hint: "Clean sans reading" },
      { value: "system", label: "System", hint: "System reading font" },
    ],
  },
  {
    field: "cornerStyle",
    label: "Corners",
    options: [
      { value: "square", label: "Square", hint: "Sharper controls" },
      { value: "soft", label: "Soft", hint: "Default rounding" },
      { value: "round", label: "Round", hint: "Softer controls" },
    ],
  },
];

function ChoiceRow(props: {
  row: (typeof choiceRows)[number];
  value: string;
  onChange: (value: string) => void;
}) {
  const { row, value } = props;
  const chosen = row.options.find((o) => o.value === value) ?? (row.options[1] as Choice);
  return (
    <SettingRow label={row.label} hint={chosen.hint}>
      <ButtonGroup
        label={row.label}
        value={value}
        options={row.options}
        onChange={props.onChange}
      />
    </SettingRow>
  );
}

const paletteMembers: Array<{ key: keyof CustomThemeColors; label: string }> = [
  { key: "bg", label: "Background" },
  { key: "surface", label: "Panel" },
  { key: "surface2", label: "Raised panel" },
  { key: "surface3", label: "Hover" },
  { key: "border", label: "Border" },
  { key: "text", label: "Text" },
  { key: "textMuted", label: "Muted text" },
];

/** Saves a field, reporting a failed write through the status line. */
function saver({ onUpdate, flash }: SectionProps) {
  return <F extends SettingField>(field: F, value: AppSettings[F]): void => {
    onUpdate(field, value).catch((error: unknown) =>
      flash(`Couldn't save: ${error instanceof Error ? error.message : String(error)}`),
    );
  };
}

/** The UI scale applies on release, so dragging does not rescale the slider under the pointer. */
function UiScaleSlider({ stored, onSave }: { stored: number; onSave: (v: number) => void }) {
  const [local, setLocal] = useState(stored);
  useEffect(() => setLocal(stored), [stored]);
  const commit = () => {
    const rounded = Math.round(local * 100) / 100;
    if (Math.abs(rounded - stored) >= 0.001) onSave(rounded);
  };
  return (
    <SettingRow label="UI scale" hint={`${Math.round(local * 100)}%`}>
      <input
        type="range"
        className="settings-slider"
        min={0.5}
        max={2}
        step={0.05}
        value={local}
        title="Applies when released"
        aria-label="UI scale"
        onChange={(event) => setLocal(Number(event.target.value))}
        onPointerUp={commit}
        onKeyUp={commit}
        onBlur={commit}
      />
    </SettingRow>
  );
}

function HighlightRow(props: {
  label: string;
  colour: string;
  opacity: number;
  sliderLabel: string;
  onColour: (c: string) => void;
  onOpacity: (n: number) => void;
}) {
  return (
    <SettingRow label={props.label} hint={`${Math.round(props.opacity * 100)}% fill`}>
      <div className="highlight-style-control">
        <ThemeColorField label="Color" value={props.colour} onChange={props.onColour} compact />
        <input
          type="range"
          className="settings-slider"
          min={0.05}
          max={0.9}
          step={0.01}
          value={props.opacity}
          aria-label={props.sliderLabel}
          onChange={(event) => props.onOpacity(Number(event.target.value))}
        />
      </div>
    </SettingRow>
  );
}

export default function AppearanceSection(props: SectionProps) {
  const { settings: s } = props;
  const save = saver(props);
  const accent = s.accentColor;
  const choiceRow = (row: (typeof choiceRows)[number]) => (
    <ChoiceRow
      key={row.field}
      row={row}
      value={s[row.field]}
      onChange={(v) => save(row.field, v as AppSettings[ChoiceField])}
    />
  );

  return (
    <div className="settings-section appearance-section">
      {choiceRows.slice(0, 2).map((row) => choiceRow(row))}
      <UiScaleSlider stored={s.uiScale} onSave={(v) => save("uiScale", v)} />
      <SettingRow label="Content size" hint={`${s.contentFontSize}%`}>
        <input
          type="range"
          className="settings-slider"
          min={80}
          max={150}
          step={5}
          value={s.contentFontSize}
          aria-label="Content size"
          onChange={(event) => save("contentFontSize", Number(event.target.value))}
        />
      </SettingRow>
      <SettingRow label="Line spacing" hint={`${s.contentLineHeight.toFixed(2)}×`}>
        <input
          type="range"
          className="settings-slider"
          min={1.2}
          max={2.4}
          step={0.05}
          value={s.contentLineHeight}
          aria-label="Line spacing"
          onChange={(event) => save("contentLineHeight", Number(event.target.value))}
        />
      </SettingRow>
      {choiceRows.slice(2).map((row) => choiceRow(row))}
      <SettingRow label="Accent color">
        <div className="accent-swatches">
          <button
            type="button"
            className={accent === "" ? "swatch-default active" : "swatch-default"}
            aria-pressed={accent === ""}
            onClick={() => save("accentColor", "")}
          >
            Default
          </button>
          {accentPalettes.map((p) => (
            <button
              type="button"
              key={p.name}
              className={accent === p.name ? "swatch active" : "swatch"}
              style={{ background: p.dark }}
              title={p.name}
              aria-label={p.name}
              aria-pressed={accent === p.name}
              onClick={() => save("accentColor", p.name)}
            />
          ))}
          <ThemeColorField
            label="Custom"
            compact
            active={accent === customAccentName}
            value={s.customAccentColor}
            onActivate={() => {
              if (accent !== customAccentName) save("accentColor", customAccentName);
            }}
            onChange={(colour) => {
              if (accent !== customAccentName) save("accentColor", customAccentName);
              save("customAccentColor", colour);
            }}
          />
        </div>
      </SettingRow>
      <HighlightRow
        label="Extract highlight"
        colour={s.extractHighlightColor}
        opacity={s.extractHighlightOpacity}
        sliderLabel="Extract highlight opacity"
        onColour={(c) => save("extractHighlightColor", c)}
        onOpacity={(n) => save("extractHighlightOpacity", n)}
      />
      <HighlightRow
        label="Cloze highlight"
        colour={s.clozeHighlightColor}
        opacity={s.clozeHighlightOpacity}
        sliderLabel="Cloze highlight opacity"
        onColour={(c) => save("clozeHighlightColor", c)}
        onOpacity={(n) => save("clozeHighlightOpacity", n)}
      />
      <details
        className="settings-expert-block appearance-custom-theme"
        open={s.customThemeEnabled || undefined}
      >
        <summary className="muted small settings-expert-summary">Advanced: custom palette</summary>
        <SettingRow label="Use custom palette" hint="Overrides the theme surfaces on this device">
          <Switch
            label="Use custom palette"
            checked={s.customThemeEnabled}
            onChange={(v) => save("customThemeEnabled", v)}
          />
        </SettingRow>
        <div className="appearance-color-grid">
          {paletteMembers.map((m) => (
            <ThemeColorField
              key={m.key}
              label={m.label}
              value={s.customThemeColors[m.key]}
              onChange={(colour) =>
                save("customThemeColors", { ...s.customThemeColors, [m.key]: colour })
              }
            />
          ))}
        </div>
        <div className="appearance-actions">
          <button
            type="button"
            onClick={() => save("customThemeColors", { ...defaultCustomThemeColors })}
          >
            Reset palette
          </button>
        </div>
      </details>
    </div>
  );
}
