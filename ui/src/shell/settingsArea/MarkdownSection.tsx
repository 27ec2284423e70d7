// Settings > Markdown Editor: the device's settings of the note editor, with
// a live preview and a reset of every key to its default.

import { useState } from "react";
import { NoteMarkdownEditor } from "../../capture/noteEditor/NoteMarkdownEditor";
import type { SectionProps } from "../../contracts/settingsSections";
import { type AppSettings, defaultSettings, type SettingField } from "../settings";
import {
  ButtonGroup,
  type NumberSettingField,
  SettingRow,
  SettingSlider,
  Switch,
  ThemeColorField,
} from "./controls";

type NumberField = NumberSettingField;
type ColourField = Extract<SettingField, `markdownEditor${string}Color`>;

const sliders: Array<{
  field: NumberField;
  label: string;
  min: number;
  max: number;
  step: number;
  hint: (v: number) => string;
}> = [
  {
    field: "markdownEditorFontSize",
    label: "Font size",
    min: 80,
    max: 180,
    step: 5,
    hint: (v) => `${v}%`,
  },
  {
    field: "markdownEditorLineHeight",
    label: "Line height",
    min: 1.2,
    max: 2.4,
    step: 0.05,
    hint: (v) => `${v.toFixed(2)}×`,
  },
  {
    field: "markdownEditorTokenOpacity",
    label: "Marker visibility",
    min: 0.15,
    max: 1,
    step: 0.01,
    hint: (v) => `${Math.round(v * 100)}%`,
  },
  {
    field: "markdownEditorHeadingScale",
    label: "Heading scale",
    min: 0.8,
    max: 1.5,
    step: 0.05,
    hint: (v) => `${v.toFixed(2)}×`,
  },
  {
    field: "markdownEditorImageMaxWidth",
    label: "Image preview width",
    min: 12,
    max: 72,
    step: 1,
    hint: (v) => `${v} rem`,
  },
];

const colours: Array<{ field: ColourField; label: string }> = [
  { field: "markdownEditorSyntaxColor", label: "Markers" },
  { field: "markdownEditorBoldColor", label: "Bold" },
  { field: "markdownEditorItalicColor", label: "Italic" },
  { field: "markdownEditorLinkColor", label: "Links" },
  { field: "markdownEditorCodeTextColor", label: "Code text" },
  { field: "markdownEditorCodeBackgroundColor", label: "Code background" },
  { field: "markdownEditorMathColor", label: "Math" },
  { field: "markdownEditorMathBackgroundColor", label: "Math background" },
  { field: "markdownEditorQuoteColor", label: "Quotes" },
  { field: "markdownEditorQuoteBarColor", label: "Quote bar" },
  { field: "markdownEditorListMarkerColor", label: "List markers" },
];

const levels = [1, 2, 3, 4, 5, 6] as const;

/** Every setting of this section, for the reset. */
export const markdownEditorFields = (Object.keys(defaultSettings) as SettingField[]).filter((f) =>
  f.startsWith("markdownEditor"),
);

const previewText = `# Heading
Some **bold**, *italic*, \`code\` and a [link](https://example.org).
> A quote with $e^{i\\pi} + 1 = 0$
- A list item

$$\\int_0^1 x^2\\,dx$$`;

export default function MarkdownSection({ settings: s, onUpdate, flash }: SectionProps) {
  const [preview, setPreview] = useState(previewText);
  const save = <F extends SettingField>(field: F, value: AppSettings[F]) => {
    onUpdate(field, value).catch((error: unknown) =>
      flash(`Couldn't save: ${error instanceof Error ? error.message : String(error)}`),
    );
  };
  const reset = async () => {
    try {
      for (const field of markdownEditorFields) await onUpdate(field, defaultSettings[field]);
      flash("Markdown editor settings reset to defaults.");
    } catch (error) {
      flash(`Couldn't save: ${error instanceof Error ? error.message : String(error)}`);
    }
  };

  return (
    <div className="settings-section markdown-editor-section">
      <div className="markdown-editor-preview">
        <NoteMarkdownEditor value={preview} onChange={setPreview} ariaLabel="Preview" minRows={6} />
      </div>
      <SettingRow label="Default mode" hint="How new editors open">
        <ButtonGroup
          label="Default mode"
          value={s.markdownEditorDefaultMode}
          options={[
            { value: "live", label: "Live" },
            { value: "source", label: "Source" },
          ]}
          onChange={(v) => save("markdownEditorDefaultMode", v)}
        />
      </SettingRow>
      <SettingRow label="Text direction">
        <ButtonGroup
          label="Text direction"
          value={s.markdownEditorDefaultDirection}
          options={[
            { value: "auto", label: "Auto" },
            { value: "ltr", label: "Left to right" },
            { value: "rtl", label: "Right to left" },
          ]}
          onChange={(v) => save("markdownEditorDefaultDirection", v)}
        />
      </SettingRow>
      <SettingRow label="Font">
        <ButtonGroup
          label="Font"
          value={s.markdownEditorFontFamily}
          options={[
            { value: "content", label: "Content" },
            { value: "serif", label: "Serif" },
            { value: "sans", label: "Sans" },
            { value: "mono", label: "Mono" },
            { value: "system", label: "System" },
          ]}
          onChange={(v) => save("markdownEditorFontFamily", v)}
        />
      </SettingRow>
      {sliders.map((row) => (
        <SettingRow key={row.field} label={row.label} hint={row.hint(s[row.field])}>
          <SettingSlider
            label={row.label}
            min={row.min}
            max={row.max}
            step={row.step}
            value={s[row.field]}
            onChange={(v) => save(row.field, v)}
          />
        </SettingRow>
      ))}
      <SettingRow label="Hide syntax" hint="Markers show only on the line being edited">
        <Switch
          label="Hide syntax"
          checked={s.markdownEditorHideSyntax}
          onChange={(v) => save("markdownEditorHideSyntax", v)}
        />
      </SettingRow>
      <SettingRow label="Image previews">
        <Switch
          label="Image previews"
          checked={s.markdownEditorImagePreview}
          onChange={(v) => save("markdownEditorImagePreview", v)}
        />
      </SettingRow>
      <div className="appearance-color-grid">
        {colours.map((c) => (
          <ThemeColorField
            key={c.field}
            label={c.label}
            value={s[c.field]}
            onChange={(v) => save(c.field, v)}
          />
        ))}
      </div>
      {levels.map((n) => {
        const size = `markdownEditorHeading${n}Size` as const;
        const colour = `markdownEditorHeading${n}Color` as const;
        return (
          <SettingRow key={n} label={`Heading ${n}`} hint={`${s[size]}%`}>
            <input
              type="range"
              className="settings-slider"
              min={75}
              max={220}
              step={1}
              value={s[size]}
              aria-label={`Heading ${n} size`}
              onChange={(event) => save(size, Number(event.target.value))}
            />
            <ThemeColorField
              label="Color"
              compact
              value={s[colour]}
              onChange={(v) => save(colour, v)}
            />
          </SettingRow>
        );
      })}
      <div className="appearance-actions">
        <button type="button" onClick={() => void reset()}>
          Reset editor defaults
        </button>
      </div>
    </div>
  );
}
