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
import { type BackupHealth, checkBackupHealth } from "../../backups/backupHealth";
import {
  deepLinkSelection,
  type SectionProps,
  type SettingsSectionId,
  sectionTitle,
  settingsSections,
} from "../../contracts/settingsSections";
import { isEditableTarget } from "../frame/fieldTarget";
import type { AppSettings, UpdateSetting } from "../settings";
import { hiddenExtrasMessage, typeHiddenExtrasKey } from "./hiddenExtras";
import { SectionIcon } from "./SectionIcon";
import { sectionLoaders } from "./sectionLoaders";

export interface SettingsAreaProps {
  settings: AppSettings;
  onUpdate: UpdateSetting;
  initialSection: SettingsSectionId | null;
  openNonce: number;
  onInitialSectionConsumed: () => void;
}

const lazySections = Object.fromEntries(
  Object.entries(sectionLoaders).map(([id, load]) => [id, lazy(load)]),
) as Record<SettingsSectionId, LazyExoticComponent<ComponentType<SectionProps>>>;

const flashMs = 3500;

/** The status line: results clear themselves after a while, progress texts stay until replaced. */
function useStatusLine() {
  const [status, setStatus] = useState<string | null>(null);
  const timer = useRef<number | null>(null);
  const cancelTimer = useCallback(() => {
    if (timer.current !== null) window.clearTimeout(timer.current);
    timer.current = null;
  }, []);
  const flash = useCallback(
    (text: string) => {
      cancelTimer();
      setStatus(text);
      timer.current = window.setTimeout(() => {
        timer.current = null;
        setStatus(null);
      }, flashMs);
    },
    [cancelTimer],
  );
  const progress = useCallback(
    (text: string | null) => {
      cancelTimer();
      setStatus(text);
    },
    [cancelTimer],
  );
  useEffect(() => cancelTimer, [cancelTimer]);
  return { status, flash, progress };
}

/** The settings screen's own backup health, for the mark on the Backups tile; checked whenever the home page shows. */
function useTileBackupHealth(home: boolean): BackupHealth | null {
  const [health, setHealth] = useState<BackupHealth | null>(null);
  useEffect(() => {
    if (!home) return;
    let live = true;
    checkBackupHealth().then(
      (h) => {
        if (live) setHealth(h);
      },
      (error: unknown) => console.warn("[settings] backup health check failed:", error),
    );
    return () => {
      live = false;
    };
  }, [home]);
  return health;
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
  const { status, flash, progress } = useStatusLine();
  const [selected, setSelected] = useState<SettingsSectionId | null>(
    () => deepLinkSelection(initialSection).selected,
  );
  useHiddenExtras(props, flash);
  const backupHealth = useTileBackupHealth(selected === null);

  // A new nonce opens the requested section, even when it is already shown.
  // biome-ignore lint/correctness/useExhaustiveDependencies: only the nonce triggers a deep link
  useEffect(() => {
    const link = deepLinkSelection(initialSection);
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
                <Section
                  settings={settings}
                  onUpdate={onUpdate}
                  flash={flash}
                  progress={progress}
                />
              </Suspense>
            </div>
          </>
        ) : (
          <>
            <h1>Settings</h1>
            <div className="subhead">Customize every aspect of your study experience.</div>
            {statusLine}
            <div className="settings-tile-grid">
              {settingsSections.map((s) => (
                <button
                  type="button"
                  key={s.id}
                  className="settings-tile"
                  onClick={() => setSelected(s.id)}
                >
                  <SectionIcon name={s.id} />
                  <span className="settings-tile-label">{s.title}</span>
                  <span className="settings-tile-desc muted small">{s.blurb}</span>
                  {s.id === "backup" && backupHealth?.ok === false ? (
                    <span className="settings-tile-warn" title="Backups need attention">
                      ⚠
                    </span>
                  ) : null}
                </button>
              ))}
            </div>
          </>
        )}
      </div>
    </div>
  );
}
