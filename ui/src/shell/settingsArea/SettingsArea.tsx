// The Settings area: a home page of tiles, one per section, and a detail
// view showing one section. Other screens deep-link into a section through
// `initialSection` and a fresh `openNonce`.

import {
  type ComponentType,
  type LazyExoticComponent,
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useRef,
  useState,
} from "react";
import { isEditableTarget } from "../frame/fieldTarget";
import type { AppSettings, UpdateSetting } from "../settings";
import { hiddenExtrasMessage, typeHiddenExtrasKey } from "./hiddenExtras";
import { SectionIcon } from "./SectionIcon";
import { type SectionProps, sectionLoaders, settingsSectionAvailable } from "./sectionContent";
import {
  deepLinkSelection,
  type SettingsSectionId,
  sectionTitle,
  settingsSections,
} from "./sections";

export interface SettingsAreaProps {
  settings: AppSettings;
  onUpdate: UpdateSetting;
  initialSection: SettingsSectionId | null;
  openNonce: number;
  onInitialSectionConsumed: () => void;
}

const lazySections: Partial<
  Record<SettingsSectionId, LazyExoticComponent<ComponentType<SectionProps>>>
> = Object.fromEntries(Object.entries(sectionLoaders).map(([id, load]) => [id, lazy(load)]));

const flashMs = 3500;

function useFlash() {
  const [status, setStatus] = useState<string | null>(null);
  const timer = useRef<number | null>(null);
  const flash = useCallback((text: string) => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    setStatus(text);
    timer.current = window.setTimeout(() => {
      timer.current = null;
      setStatus(null);
    }, flashMs);
  }, []);
  useEffect(
    () => () => {
      if (timer.current !== null) window.clearTimeout(timer.current);
    },
    [],
  );
  return { status, flash };
}

/** Typing "quillfen" outside text fields flips the hidden extras. */
function useHiddenExtras(props: SettingsAreaProps, flash: (text: string) => void) {
  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    let buffer = "";
    const onKeyDown = (event: KeyboardEvent) => {
      if (isEditableTarget(event.target)) return;
      const typed = typeHiddenExtrasKey(buffer, event.key, event);
      buffer = typed.buffer;
      if (!typed.matched) return;
      const shown = !latest.current.settings.showHandImport;
      latest.current.onUpdate("showHandImport", shown).catch(() => undefined);
      flash(hiddenExtrasMessage(shown));
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [flash]);
}

export default function SettingsArea(props: SettingsAreaProps) {
  const { settings, onUpdate, initialSection, openNonce, onInitialSectionConsumed } = props;
  const { status, flash } = useFlash();
  const [selected, setSelected] = useState<SettingsSectionId | null>(
    () => deepLinkSelection(initialSection, settingsSectionAvailable).selected,
  );
  useHiddenExtras(props, flash);

  // A new nonce opens the requested section, even when it is already shown.
  // biome-ignore lint/correctness/useExhaustiveDependencies: only the nonce triggers a deep link
  useEffect(() => {
    const link = deepLinkSelection(initialSection, settingsSectionAvailable);
    setSelected(link.selected);
    if (link.consume) onInitialSectionConsumed();
  }, [openNonce]);

  const statusLine = status ? <div className="settings-status">{status}</div> : null;
  const Section = selected ? lazySections[selected] : undefined;

  return (
    <div className="area settings-area">
      <div className="area-narrow">
        {selected && Section ? (
          <>
            <button type="button" className="settings-back" onClick={() => setSelected(null)}>
              ← All settings
            </button>
            <h1 className="settings-detail-title">{sectionTitle(selected)}</h1>
            {statusLine}
            <div className="panel settings-detail-panel">
              <Suspense fallback={<div className="muted">Loading…</div>}>
                <Section settings={settings} onUpdate={onUpdate} flash={flash} />
              </Suspense>
            </div>
          </>
        ) : (
          <>
            <h1>Settings</h1>
            <div className="subhead">Customize every aspect of your study experience.</div>
            {statusLine}
            <div className="settings-tile-grid">
              {settingsSections
                .filter((s) => settingsSectionAvailable(s.id))
                .map((s) => (
                  <button
                    type="button"
                    key={s.id}
                    className="settings-tile"
                    onClick={() => setSelected(s.id)}
                  >
                    <SectionIcon name={s.id} />
                    <span className="settings-tile-label">{s.title}</span>
                    <span className="settings-tile-desc muted small">{s.blurb}</span>
                  </button>
                ))}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
