// Settings > PDF Reader: how PDFs open (fit and zoom), how text extracts are
// made, where the saved-extract list sits and how far around the page the
// extract markers are loaded.

import type { SectionProps } from "../../contracts/settingsSections";
import { extractRangeHint } from "../../reading/pdf/pdfReaderRules";
import type { AppSettings, SettingField } from "../settings";
import { ButtonGroup, SettingRow, Switch } from "./controls";

export default function PdfSection({ settings: s, onUpdate, flash }: SectionProps) {
  const save = <F extends SettingField>(field: F, value: AppSettings[F]) => {
    onUpdate(field, value).catch((error: unknown) =>
      flash(`Couldn't save: ${error instanceof Error ? error.message : String(error)}`),
    );
  };
  const radius = s.pdfExtractPageRadius;
  const full = s.pdfExtractScope === "all";
  return (
    <div className="settings-section pdf-section">
      <p className="muted small">
        Defaults for the PDF reader. The zoom set here is used whenever you open a PDF — both in the
        library and during review — so pages stay a consistent size.
      </p>
      <SettingRow
        label="Open PDFs as"
        hint="Fit width fills the pane and scrolls; Whole page sizes the full page to the screen"
      >
        <ButtonGroup
          label="Open PDFs as"
          value={s.pdfDefaultFit}
          options={[
            { value: "width", label: "Fit width" },
            { value: "page", label: "Whole page" },
          ]}
          onChange={(v) => save("pdfDefaultFit", v)}
        />
      </SettingRow>
      <SettingRow label="Default zoom" hint={`${Math.round(s.pdfDefaultZoom * 100)}%`}>
        <input
          type="range"
          aria-label="Default zoom"
          min={0.25}
          max={2}
          step={0.05}
          value={s.pdfDefaultZoom}
          onChange={(e) => save("pdfDefaultZoom", Number(e.target.value))}
        />
      </SettingRow>
      <SettingRow
        label="Remember last zoom"
        hint="Zooming inside the reader updates the default above, so it carries over next time"
      >
        <Switch
          label="Remember last zoom"
          checked={s.pdfRememberZoom}
          onChange={(v) => save("pdfRememberZoom", v)}
        />
      </SettingRow>
      <SettingRow
        label="Text extracts"
        hint={
          s.pdfTextExtractMode === "instant"
            ? "E saves selected text immediately; Shift+E opens the editor"
            : "E opens a small editor before saving selected text"
        }
      >
        <ButtonGroup
          label="Text extracts"
          value={s.pdfTextExtractMode}
          options={[
            { value: "instant", label: "Instant" },
            { value: "confirm", label: "Confirm" },
          ]}
          onChange={(v) => save("pdfTextExtractMode", v)}
        />
      </SettingRow>
      <SettingRow
        label="Extract pane"
        hint="Auto moves the saved-extract list to the side on wide panes; Bottom keeps it under the page"
      >
        <ButtonGroup
          label="Extract pane"
          value={s.pdfExtractPane}
          options={[
            { value: "auto", label: "Auto" },
            { value: "side", label: "Side" },
            { value: "bottom", label: "Bottom" },
          ]}
          onChange={(v) => save("pdfExtractPane", v)}
        />
      </SettingRow>
      <SettingRow
        label="Extract scope"
        hint={
          full
            ? "Loads all page-indexed PDF extract markers; dense PDFs can feel slower"
            : "Loads only extract markers near the page you are reading"
        }
      >
        <ButtonGroup
          label="Extract scope"
          value={s.pdfExtractScope}
          options={[
            { value: "nearby", label: "Nearby" },
            { value: "all", label: "Full PDF" },
          ]}
          onChange={(v) => save("pdfExtractScope", v)}
        />
      </SettingRow>
      <SettingRow label="Nearby extract range" hint={extractRangeHint(radius, s.pdfExtractScope)}>
        <input
          type="range"
          aria-label="Nearby extract range"
          min={0}
          max={50}
          step={1}
          disabled={full}
          value={radius}
          onChange={(e) => save("pdfExtractPageRadius", Number(e.target.value))}
        />
        <input
          type="number"
          aria-label="Nearby extract range (pages)"
          min={0}
          max={50}
          step={1}
          disabled={full}
          value={radius}
          onChange={(e) => {
            const n = Math.round(Number(e.target.value));
            if (Number.isFinite(n)) save("pdfExtractPageRadius", Math.min(50, Math.max(0, n)));
          }}
        />
      </SettingRow>
    </div>
  );
}
