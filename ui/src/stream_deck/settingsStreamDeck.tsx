// Settings > Shortcuts > Stream Deck (Beta): the switch for Stream Deck
// control, whether a plug-in is paired, forcing a new pairing, and the
// command catalogue. The switch writes the setting only; the shell starts
// and releases the bridge, so the status box may lag behind the switch until
// the next status event.

import { useEffect, useState } from "react";
import { failureText, listen, opener } from "../platform";
import {
  catalogueByCategory,
  SEMANTIC_COMMAND_CATALOGUE,
  STREAM_DECK_PROTOCOL_VERSION,
  streamDeckStatusEvent,
} from "./catalogue";
import { type BridgeStatus, getStreamDeckBridgeStatus, reconnectStreamDeckBridge } from "./runtime";
import "./streamDeck.css";

export const streamDeckSetupGuideUrl = "https://quorvale.app/docs/stream-deck";

export interface StreamDeckSettingsPanelProps {
  enabled: boolean;
  onEnabledChange: (enabled: boolean) => Promise<void>;
}

const initialStatus: BridgeStatus = {
  enabled: false,
  connected: false,
  protocolVersion: STREAM_DECK_PROTOCOL_VERSION,
  clientName: null,
  clientVersion: null,
  deviceName: null,
  lastError: null,
};

/** "Protocol 1 · Deck Plugin 1.0 · XL" */
export function statusDetail(status: BridgeStatus): string {
  let text = `Protocol ${status.protocolVersion}`;
  if (status.clientName) text += ` · ${status.clientName} ${status.clientVersion ?? ""}`;
  if (status.deviceName) text += ` · ${status.deviceName}`;
  return text;
}

export default function StreamDeckSettingsPanel({
  enabled,
  onEnabledChange,
}: StreamDeckSettingsPanelProps) {
  const [status, setStatus] = useState<BridgeStatus>(initialStatus);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | null = null;
    getStreamDeckBridgeStatus().then(
      (s) => mounted && setStatus(s),
      () => undefined,
    );
    listen<BridgeStatus>(streamDeckStatusEvent, (s) => {
      if (mounted) setStatus(s);
    }).then(
      (stop) => {
        if (mounted) unlisten = stop;
        else stop();
      },
      () => undefined,
    );
    return () => {
      mounted = false;
      unlisten?.();
    };
  }, []);

  const refreshStatus = async () => setStatus(await getStreamDeckBridgeStatus());

  const toggle = async (next: boolean) => {
    setBusy(true);
    setMessage(null);
    try {
      await onEnabledChange(next);
      await refreshStatus();
      setMessage(
        next
          ? "Stream Deck control is enabling; pairing will begin automatically."
          : "Stream Deck control is disabling.",
      );
    } catch (error) {
      setMessage(`Could not ${next ? "enable" : "disable"} Stream Deck: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const reconnect = async (done: string) => {
    setBusy(true);
    setMessage(null);
    try {
      await reconnectStreamDeckBridge();
      await refreshStatus();
      setMessage(done);
    } catch (error) {
      setMessage(`Reconnect failed: ${failureText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const openGuide = () => {
    setMessage(null);
    opener
      .openUrl(streamDeckSetupGuideUrl)
      .catch(() =>
        setMessage(
          `Could not open the Stream Deck setup guide. Copy ${streamDeckSetupGuideUrl} into your browser.`,
        ),
      );
  };

  const headline = status.connected
    ? "Connected"
    : enabled
      ? "Waiting for Stream Deck"
      : "Disabled";
  const controlsOff = !enabled || busy;

  return (
    <div className="stream-deck-settings">
      <p className="muted small settings-hint">
        <span className="pill todo stream-deck-beta-pill">Beta</span> Control Quorvale with
        permanent command IDs over an authenticated connection on this computer. Changing or
        resetting keyboard shortcuts never changes Stream Deck buttons.
      </p>
      <div className="settings-danger-action">
        <div>
          <div className="settings-transfer-label">Enable Stream Deck control</div>
          <div className="muted small">
            Off by default. The local bridge starts asynchronously only while enabled.
          </div>
        </div>
        <label className="toggle-switch">
          <input
            type="checkbox"
            checked={enabled}
            disabled={busy}
            aria-label="Enable Stream Deck control"
            onChange={(event) => void toggle(event.target.checked)}
          />
          <span className="toggle-track">
            <span className="toggle-thumb" />
          </span>
        </label>
      </div>
      <div className={`stream-deck-status ${status.connected ? "connected" : "disconnected"}`}>
        <strong>{headline}</strong>
        <div className="small">{statusDetail(status)}</div>
      </div>
      {status.lastError ? (
        <p className="app-error-flash" role="alert">
          {status.lastError}
        </p>
      ) : null}
      {message ? <p className="muted small">{message}</p> : null}
      <div className="settings-transfer-row">
        <div className="settings-transfer-card">
          <h4>Automatic setup</h4>
          <ol className="stream-deck-steps">
            <li>Install the Quorvale Stream Deck plugin.</li>
            <li>Enable control above; pairing happens for this Windows user automatically.</li>
            <li>Drag an Quorvale Command action onto a profile and choose its command.</li>
          </ol>
        </div>
        <div className="settings-transfer-card">
          <h4>Connection controls</h4>
          <p className="muted small">
            Reconnect also rotates the ephemeral pairing credential. No port or secret entry is
            required.
          </p>
          <div className="stream-deck-buttons">
            <button
              type="button"
              disabled={controlsOff}
              onClick={() => void reconnect("Reconnect requested.")}
            >
              Reconnect
            </button>
            <button
              type="button"
              disabled={controlsOff}
              onClick={() =>
                void reconnect("Pairing reset; the plugin will reconnect automatically.")
              }
            >
              Reset pairing
            </button>
          </div>
        </div>
      </div>
      <details className="settings-disclosure">
        <summary>Security model</summary>
        <p className="muted small">
          Quorvale listens only on 127.0.0.1. A random per-launch credential is placed in Quorvale's
          user-scoped app-data directory. Requests are size-bounded, versioned and restricted to the
          command catalogue below. There is no LAN listener, cloud service, telemetry, script, SQL,
          shell, or filesystem command surface.
        </p>
      </details>
      <details className="settings-disclosure">
        <summary>Command catalogue ({SEMANTIC_COMMAND_CATALOGUE.length})</summary>
        {catalogueByCategory().map(({ category, commands }) => (
          <div className="stream-deck-command-group" key={category}>
            <h4>{category}</h4>
            {commands.map((command) => (
              <div className="stream-deck-command-row" key={command.id}>
                <span>{command.label}</span> <code>{command.id}</code>
                <div className="muted small">{command.availability.requires}</div>
              </div>
            ))}
          </div>
        ))}
      </details>
      <details className="settings-disclosure">
        <summary>Troubleshooting</summary>
        <ul>
          <li>Confirm Stream Deck 7.1 or newer and the Quorvale plugin are installed.</li>
          <li>Keep this switch enabled, then press Reconnect.</li>
          <li>If a button shows unavailable, open the required Study or reader context.</li>
          <li>Restart either app; reconnection is automatic.</li>
        </ul>
      </details>
      <button type="button" onClick={openGuide}>
        Open Stream Deck setup guide
      </button>
    </div>
  );
}
