// The title bar's update chip: 8 s after the frame shows, one quiet check;
// an offered update becomes a chip that installs it and restarts. A failed
// install says so in a toast for 4 s and the chip offers the update again.

import { useEffect, useState } from "react";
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

export function UpdateChip({
  update,
  showToast,
}: {
  update: AvailableUpdate;
  showToast: (message: string, ms: number) => void;
}) {
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);

  const install = async () => {
    if (installing) return;
    setInstalling(true);
    try {
      await update.installAndRelaunch(setProgress);
    } catch (error) {
      setInstalling(false);
      setProgress(null);
      showToast(`Update failed: ${failureText(error)}`, FAILURE_SHOWN_MS);
    }
  };

  const label = installing
    ? updateProgressLabel(progress)
    : `Update ${update.channel === "beta" ? "beta " : ""}${update.version} — restart`;
  return (
    <button
      type="button"
      className="nav-update-chip"
      disabled={installing}
      title={label}
      onClick={() => void install()}
    >
      {label}
    </button>
  );
}
