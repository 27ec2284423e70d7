// Settings > Updates: the running version and channel, the beta opt-in, a
// check on demand and the install of an offered update.

import { useEffect, useState } from "react";
import { app, failureText } from "../../platform";
import { getSetting, setSetting } from "../../storage/settings";
import { SettingError } from "../settingsArea/controls";
import { type AvailableUpdate, findAppUpdate } from "./appUpdate";
import { UPDATE_CHANNEL_KEY } from "./channel";
import { type UpdateProgress, updateProgressLabel } from "./progress";

type Status = "idle" | "checking" | "none" | "installing";

export function AppUpdatesPanel() {
  const [version, setVersion] = useState<string | null>(null);
  const [beta, setBeta] = useState(false);
  const [status, setStatus] = useState<Status>("idle");
  const [offered, setOffered] = useState<AvailableUpdate | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    app.getVersion().then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    getSetting(UPDATE_CHANNEL_KEY).then(
      (stored) => live && setBeta(stored === "beta"),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const changeBeta = (checked: boolean) => {
    setBeta(checked);
    setSetting(UPDATE_CHANNEL_KEY, checked ? "beta" : "stable").catch(() => undefined);
    setOffered(null);
    setError(null);
    setStatus("idle");
  };

  const check = async () => {
    setStatus("checking");
    setError(null);
    try {
      const update = await findAppUpdate();
      setOffered(update);
      setStatus(update ? "idle" : "none");
    } catch (failure) {
      setStatus("idle");
      setError(`Couldn't check for updates: ${failureText(failure)}`);
    }
  };

  const install = async (update: AvailableUpdate) => {
    setStatus("installing");
    setError(null);
    try {
      await update.installAndRelaunch(setProgress);
    } catch (failure) {
      setStatus("idle");
      setProgress(null);
      setError(failureText(failure));
    }
  };

  return (
    <div className="settings-block settings-app-updates">
      <div>
        <strong>App updates</strong>
        {version !== null ? (
          <span className="muted">
            {" "}
            — version {version} · {beta ? "beta" : "stable"} channel
          </span>
        ) : null}
      </div>
      <label className="settings-check">
        <input
          type="checkbox"
          checked={beta}
          onChange={(event) => changeBeta(event.target.checked)}
        />
        Include beta updates
      </label>
      {offered ? (
        <button
          type="button"
          className="primary"
          disabled={status === "installing"}
          onClick={() => void install(offered)}
        >
          {status === "installing"
            ? updateProgressLabel(progress)
            : `Install ${offered.channel === "beta" ? "beta " : ""}${offered.version} & restart`}
        </button>
      ) : (
        <button type="button" disabled={status === "checking"} onClick={() => void check()}>
          {status === "checking" ? "Checking…" : "Check for updates"}
        </button>
      )}
      {status === "none" && !offered ? <div className="muted small">You're up to date.</div> : null}
      <SettingError text={error} />
    </div>
  );
}
