// Settings > Shortcuts: every shortcut group with its key, rebinding by
// capturing a key press, resets, and the stored overrides written back whole
// after each change.

import { type KeyboardEvent, lazy, Suspense, useEffect, useRef, useState } from "react";
import type { SectionProps } from "../../contracts/settingsSections";
import { setSetting } from "../../storage/settings";
import {
  findShortcutConflict,
  keybindingOverridesKey,
  keybindingsChangedEvent,
  listShortcutGroups,
  resetActionKey,
  resetAllActionKeys,
  type ShortcutGroupRow,
  serializeKeyOverrides,
  setActionKey,
} from "../keybindings";
import { captureKeyDown, captureKeyUp } from "./keyCapture";
import { conflictMessage, contextTitle, displayKey, groupRowsByContext } from "./shortcutContexts";

const StreamDeckSettingsPanel = lazy(() => import("../../stream_deck/settingsStreamDeck"));

type ShortcutTab = "keyboard" | "streamDeck";

const tabs: { id: ShortcutTab; label: string }[] = [
  { id: "keyboard", label: "Keyboard" },
  { id: "streamDeck", label: "Stream Deck (Beta)" },
];

function storeOverrides(): Promise<void> {
  return setSetting(keybindingOverridesKey, JSON.stringify(serializeKeyOverrides()));
}

export default function ShortcutsSection({ flash, settings, onUpdate }: SectionProps) {
  const [tab, setTab] = useState<ShortcutTab>("keyboard");
  const [rows, setRows] = useState<ShortcutGroupRow[]>(listShortcutGroups);
  const [capturing, setCapturing] = useState<string | null>(null);
  // Space captured on the key button also "clicks" it on release; that click
  // must not start capturing again.
  const capturedAt = useRef(0);
  const pendingModifiers = useRef<string | null>(null);

  useEffect(() => {
    const refresh = () => setRows(listShortcutGroups());
    window.addEventListener(keybindingsChangedEvent, refresh);
    return () => window.removeEventListener(keybindingsChangedEvent, refresh);
  }, []);

  const persist = (message: string) => {
    setRows(listShortcutGroups());
    storeOverrides().then(
      () => flash(message),
      (error: unknown) =>
        flash(`Couldn't save shortcuts: ${error instanceof Error ? error.message : String(error)}`),
    );
  };

  /** Refuses a key used by another action of the same context. */
  const refused = (rowId: string, key: string): boolean => {
    const other = findShortcutConflict(rowId, key);
    if (!other) return false;
    flash(conflictMessage(key, other.label, other.context));
    return true;
  };

  const save = (row: ShortcutGroupRow, key: string) => {
    if (refused(row.id, key)) return;
    setActionKey(row.id, key);
    persist("Shortcut saved");
  };

  const reset = (row: ShortcutGroupRow) => {
    if (refused(row.id, row.defaultKey)) return;
    resetActionKey(row.id);
    persist("Shortcut reset");
  };

  const finishCapture = (row: ShortcutGroupRow, key: string) => {
    pendingModifiers.current = null;
    capturedAt.current = Date.now();
    setCapturing(null);
    save(row, key);
  };

  // While capturing, every key press is swallowed.
  const onCaptureKeyDown = (row: ShortcutGroupRow, event: KeyboardEvent<HTMLButtonElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const step = captureKeyDown(event);
    if (step.kind === "cancel") {
      pendingModifiers.current = null;
      setCapturing(null);
    } else if (step.kind === "pending") {
      pendingModifiers.current = step.key;
    } else {
      finishCapture(row, step.key);
    }
  };

  const onCaptureKeyUp = (row: ShortcutGroupRow, event: KeyboardEvent<HTMLButtonElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const key = captureKeyUp(pendingModifiers.current, event);
    if (key) finishCapture(row, key);
  };

  return (
    <div className="settings-section settings-shortcuts">
      <div className="settings-shortcuts-tabs" role="tablist" aria-label="Shortcut control surface">
        {tabs.map(({ id, label }) => (
          <button
            type="button"
            role="tab"
            key={id}
            aria-selected={tab === id}
            className={tab === id ? "btn-group-active" : undefined}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === "streamDeck" ? (
        <Suspense fallback={<p className="muted small">Loading Stream Deck Beta controls…</p>}>
          <StreamDeckSettingsPanel
            enabled={settings.streamDeckEnabled}
            onEnabledChange={(value) => onUpdate("streamDeckEnabled", value)}
          />
        </Suspense>
      ) : (
        <>
          <button
            type="button"
            className="danger-sm"
            onClick={() => {
              resetAllActionKeys();
              persist("Shortcuts reset to defaults");
            }}
          >
            Reset all shortcuts
          </button>
          {groupRowsByContext(rows).map(({ context, rows: contextRows }) => (
            <section className="settings-shortcut-group" key={context}>
              <h3>{contextTitle(context)}</h3>
              <table className="settings-shortcut-table">
                <tbody>
                  {contextRows.map((row) => {
                    const isCapturing = capturing === row.id;
                    let keyText = displayKey(row.key);
                    if (row.mixed) keyText = "Different by reader";
                    if (isCapturing) keyText = "Press keys";
                    return (
                      <tr key={row.id}>
                        <td>
                          <div className="settings-shortcut-label">{row.label}</div>
                          {row.mixed ? (
                            <div className="muted small">Existing reader-specific shortcuts</div>
                          ) : row.customized ? (
                            <div className="muted small">Default: {displayKey(row.defaultKey)}</div>
                          ) : null}
                        </td>
                        <td>
                          <button
                            type="button"
                            className={
                              isCapturing
                                ? "settings-shortcut-key capturing"
                                : "settings-shortcut-key"
                            }
                            onClick={(event) => {
                              pendingModifiers.current = null;
                              const keyboardClick = event.detail === 0;
                              if (keyboardClick && Date.now() - capturedAt.current < 500) return;
                              setCapturing(row.id);
                            }}
                            onBlur={() => setCapturing((c) => (c === row.id ? null : c))}
                            onKeyUp={(event) => {
                              if (isCapturing) onCaptureKeyUp(row, event);
                            }}
                            onKeyDown={(event) => {
                              if (isCapturing) onCaptureKeyDown(row, event);
                            }}
                          >
                            {keyText}
                          </button>
                        </td>
                        <td>
                          <button
                            type="button"
                            className="settings-restore-btn"
                            disabled={!row.customized}
                            onClick={() => reset(row)}
                          >
                            Reset
                          </button>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </section>
          ))}
        </>
      )}
    </div>
  );
}
