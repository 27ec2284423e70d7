// The module of each Settings section, loaded when the section opens.

import type { ComponentType } from "react";
import type { SectionProps, SettingsSectionId } from "../../contracts/settingsSections";

type SectionLoader = () => Promise<{ default: ComponentType<SectionProps> }>;

export const sectionLoaders: Record<SettingsSectionId, SectionLoader> = {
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
  fsrs: () =>
    import("../../study/settings/StudySettingsSections").then((m) => ({ default: m.FsrsSection })),
  review: () =>
    import("../../study/settings/StudySettingsSections").then((m) => ({
      default: m.ReviewSection,
    })),
  balance: () =>
    import("../../study/settings/StudySettingsSections").then((m) => ({
      default: m.BalanceSection,
    })),
  leak: () =>
    import("../../study/settings/StudySettingsSections").then((m) => ({ default: m.LeakSection })),
  incremental: () =>
    import("../../study/settings/StudySettingsSections").then((m) => ({
      default: m.IncrementalSection,
    })),
  ai: () => import("../../capture/ai/AiOcrSection"),
};
