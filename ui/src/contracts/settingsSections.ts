// The Settings area's sections, in display order, with the ids that other
// screens use for deep links (the backup chip, the Add area, the palette),
// and what every section component is given.

import type { AppSettings, UpdateSetting } from "../shell/settings/model";

export type SettingsSectionId =
  | "appearance"
  | "markdown"
  | "shortcuts"
  | "ai"
  | "pdf"
  | "fsrs"
  | "review"
  | "balance"
  | "leak"
  | "incremental"
  | "obsidian"
  | "video"
  | "backup"
  | "transfer"
  | "updates"
  | "danger";

export interface SettingsSection {
  id: SettingsSectionId;
  title: string;
  blurb: string;
}

export const settingsSections: SettingsSection[] = [
  { id: "appearance", title: "Appearance", blurb: "Theme, scale, custom palette" },
  { id: "markdown", title: "Markdown Editor", blurb: "Live preview, fonts & images" },
  { id: "shortcuts", title: "Shortcuts", blurb: "Keyboard shortcut controls" },
  { id: "ai", title: "AI & OCR", blurb: "OpenRouter vision OCR" },
  { id: "pdf", title: "PDF Reader", blurb: "Fit, zoom & extraction" },
  { id: "fsrs", title: "Algorithm (FSRS-6)", blurb: "Retention, intervals, optimizer" },
  { id: "review", title: "Review Behavior", blurb: "Auto-reveal, breaks, on-card stats" },
  { id: "balance", title: "Load Balancing", blurb: "Daily caps & backlog spreading" },
  { id: "leak", title: "Review Diagnostics", blurb: "Repeated misses & weak-area drilling" },
  { id: "incremental", title: "Incremental Reading", blurb: "Topic A-Factor growth" },
  { id: "obsidian", title: "Obsidian", blurb: "Watched vault sync & SR cards (beta)" },
  { id: "video", title: "Video", blurb: "Playback speed, folders & re-linking" },
  { id: "backup", title: "Backups", blurb: "Snapshots & restore" },
  { id: "transfer", title: "Export & Import", blurb: "Move your whole collection" },
  { id: "updates", title: "Updates", blurb: "App updates and support diagnostics" },
  { id: "danger", title: "Danger Zone", blurb: "Factory reset" },
];

export const settingsSectionIds: SettingsSectionId[] = settingsSections.map((s) => s.id);

export function isSettingsSectionId(value: unknown): value is SettingsSectionId {
  return typeof value === "string" && (settingsSectionIds as string[]).includes(value);
}

export function sectionTitle(id: SettingsSectionId): string {
  return settingsSections.find((s) => s.id === id)?.title ?? id;
}

/** What the Settings area hands every section it shows. */
export interface SectionProps {
  settings: AppSettings;
  onUpdate: UpdateSetting;
  /** A confirmation or failure, cleared after 3,500 ms. */
  flash: (text: string) => void;
  /** A progress text, shown until the next text replaces it (null clears it). */
  progress: (text: string | null) => void;
}

/**
 * The section selected after a deep link: a new nonce selects the requested
 * section (null = the home page) even when it equals the one shown, so that
 * the backup chip always lands on Backups. `consume` tells the caller to
 * clear the request.
 */
export function deepLinkSelection(request: SettingsSectionId | null): {
  selected: SettingsSectionId | null;
  consume: boolean;
} {
  if (request === null) return { selected: null, consume: false };
  return { selected: request, consume: true };
}
