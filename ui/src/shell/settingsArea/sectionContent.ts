// The sections whose content is built, each loaded with the Settings area.
// A section of a later Part adds its line here; until then its tile and its
// deep links are left out.

import type { ComponentType } from "react";
import type { AppSettings, UpdateSetting } from "../settings";
import type { SettingsSectionId } from "./sections";

export interface SectionProps {
  settings: AppSettings;
  onUpdate: UpdateSetting;
  flash: (text: string) => void;
}

type SectionLoader = () => Promise<{ default: ComponentType<SectionProps> }>;

export const sectionLoaders: Partial<Record<SettingsSectionId, SectionLoader>> = {
  appearance: () => import("./AppearanceSection"),
  markdown: () => import("./MarkdownSection"),
  shortcuts: () => import("./ShortcutsSection"),
  updates: () => import("./UpdatesSection"),
};

export function settingsSectionAvailable(id: SettingsSectionId): boolean {
  return sectionLoaders[id] !== undefined;
}
