// The title bar's update chip: 8 s after the frame shows, one quiet check;
// an offered update becomes a chip that installs it and restarts. A failed
// install says so for 4 s.

import { useEffect, useRef, useState } from "react";
import { failureText } from "../../platform";
import { type AvailableUpdate, checkForAppUpdate } from "./appUpdate";
import { type UpdateProgress, updateProgressLabel } from "./progress";

export const UPDATE_CHECK_DELAY_MS = 8000;
const FAILURE_SHOWN_MS = 4000;

export function useAppUpdateOffer(): AvailableUpdate | null {
  const [offer, setOffer] = useState<AvailableUpdate | null>(null);
  useEffect(() => {
    let live = true;
    const timer = window.setTimeout(() => {
      checkForAppUpdate().then(
        (update) => live && setOffer(update),
        () => undefined,
      );
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, []);
  return offer;
}

export function UpdateChip({ update }: { update: AvailableUpdate }) {
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const failureTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(failureTimer.current), []);

  const install = async () => {
    if (installing) return;
    setInstalling(true);
    setFailure(null);
    try {
      await update.installAndRelaunch(setProgress);
    } catch (error) {
      setInstalling(false);
      setProgress(null);
      setFailure(`Update failed: ${failureText(error)}`);
      window.clearTimeout(failureTimer.current);
      failureTimer.current = window.setTimeout(() => setFailure(null), FAILURE_SHOWN_MS);
    }
  };

  const label = failure
    ? failure
    : installing
      ? updateProgressLabel(progress)
      : `Update ${update.channel === "beta" ? "beta " : ""}${update.version} — restart`;
  return (
    <button
      type="button"
      className="nav-update-chip"
      disabled={installing}
      title={failure ?? label}
      onClick={() => void install()}
    >
      {label}
    </button>
  );
}
