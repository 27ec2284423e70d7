// Settings > Video: the speed every player starts at, the folders where
// video files are looked for, and re-linking video sources to them.

import { useEffect, useState } from "react";
import type { SectionProps } from "../../contracts/settingsSections";
import { dialog, failureText } from "../../platform";
import { getVideoFolders, setVideoFolders } from "../../storage/settings";
import { SettingRow } from "./controls";

export default function VideoSection({ settings, onUpdate, flash, progress }: SectionProps) {
  const [folders, setFolders] = useState<string[]>([]);
  const [running, setRunning] = useState(false);

  useEffect(() => {
    getVideoFolders().then(setFolders, (e: unknown) => flash(failureText(e)));
  }, [flash]);

  const save = async (next: string[]) => {
    await setVideoFolders(next);
    setFolders(next);
  };

  const addFolder = async () => {
    try {
      const picked = await dialog.open({ title: "Add video folder", directory: true });
      if (typeof picked !== "string" || folders.includes(picked)) return;
      await save([...folders, picked]);
      flash("Folder added ✓");
    } catch (e) {
      flash(failureText(e));
    }
  };

  const relinkAll = async () => {
    if (folders.length === 0) {
      flash("Add at least one video folder first.");
      return;
    }
    setRunning(true);
    progress("Scanning folders…");
    try {
      const { relinkAllVideos } = await import("../../reading/time/videoRelink");
      const text = await relinkAllVideos(folders);
      progress(null);
      flash(text);
    } catch (e) {
      progress(null);
      flash(`Re-link failed: ${failureText(e)}`);
    } finally {
      setRunning(false);
    }
  };

  const rate = settings.mediaDefaultRate;
  return (
    <div className="settings-section video-settings">
      <SettingRow label="Default playback speed" hint={`${rate.toFixed(2)}×`}>
        <input
          type="range"
          aria-label="Default playback speed"
          min={0.5}
          max={3}
          step={0.25}
          value={Math.min(3, Math.max(0.5, rate))}
          onChange={(e) => onUpdate("mediaDefaultRate", Number(e.target.value))}
        />
      </SettingRow>
      <SettingRow label="Video folders" hint="Where moved video files are looked for">
        <ul className="video-folder-list">
          {folders.map((folder) => (
            <li key={folder}>
              <code>{folder}</code>
              <button
                type="button"
                aria-label={`Remove ${folder}`}
                onClick={() =>
                  void save(folders.filter((f) => f !== folder)).catch((e: unknown) =>
                    flash(failureText(e)),
                  )
                }
              >
                ✕
              </button>
            </li>
          ))}
        </ul>
        <button type="button" onClick={() => void addFolder()}>
          + Add folder…
        </button>
        <button type="button" disabled={running} onClick={() => void relinkAll()}>
          Re-link all…
        </button>
      </SettingRow>
    </div>
  );
}
