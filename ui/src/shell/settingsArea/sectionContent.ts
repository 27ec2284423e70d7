// The sections whose content is built, each loaded with the Settings area.
// A section of a later Part adds its line here; until then its tile and its
// deep links are left out.

import type { ComponentType } from "react";
import type { AppSettings, UpdateSetting } from "../settings";
import type { SettingsSectionId } from "./sections";

export interface SectionProps {
  settings: AppSettings;
  onUpdate: UpdateSetting;
  /** A confirmation or failure, cleared after 3,500 ms. */
  flash: (text: string) => void;
  /** A progress text, shown until the next text replaces it (null clears it). */
  progress: (text: string | null) => void;
}

type SectionLoader = () => Promise<{ default: ComponentType<SectionProps> }>;

export const sectionLoaders: Partial<Record<SettingsSectionId, SectionLoader>> = {
  appearance: () => import("./AppearanceSection"),
  markdown: () => import("./MarkdownSection"),
  shortcuts: () => import("./ShortcutsSection"),
  video: () => import("./VideoSection"),
  pdf: () => import("./PdfSection"),
  backup: () => import("../../backups/BackupSection"),
  transfer: () => import("../../backups/TransferSection"),
  updates: () => import("./UpdatesSection"),
  obsidian: () => import("../../obsidian/ObsidianSection"),
  danger: () => import("./DangerSection"),
  fsrs: () => import("../../study/StudySettingsSections").then((m) => ({ default: m.FsrsSection })),
  review: () =>
    import("../../study/StudySettingsSections").then((m) => ({ default: m.ReviewSection })),
  balance: () =>
    import("../../study/StudySettingsSections").then((m) => ({ default: m.BalanceSection })),
  leak: () => import("../../study/StudySettingsSections").then((m) => ({ default: m.LeakSection })),
  incremental: () =>
    import("../../study/StudySettingsSections").then((m) => ({ default: m.IncrementalSection })),
};

export function settingsSectionAvailable(id: SettingsSectionId): boolean {
  return sectionLoaders[id] !== undefined;
}
