// The command palette's entries and its search: places to go, filtered by
// words that must all occur in an entry's label, detail and keywords.

import type { AreaId } from "../contracts/areas";
import type { SettingsSectionId } from "../contracts/settingsSections";
import type { NavIconName } from "./frame/NavIcon";

export interface PaletteEntry {
  id: string;
  label: string;
  detail: string;
  icon: NavIconName;
  area: AreaId;
  keywords: string;
  /** Settings entries open a section; the rest go to their area. */
  section?: SettingsSectionId | null;
}

export function paletteEntries(dueTotal: number): PaletteEntry[] {
  return [
    {
      id: "go.study",
      label: "Study",
      detail: dueTotal > 0 ? `${dueTotal} due` : "Review queue",
      icon: "review",
      area: "review",
      keywords: "home due review",
    },
    {
      id: "go.add",
      label: "Add",
      detail: "Import or capture material",
      icon: "add",
      area: "add",
      keywords: "import capture new",
    },
    {
      id: "go.contents",
      label: "Contents",
      detail: "Browse collection",
      icon: "contents",
      area: "contents",
      keywords: "library sources tree",
    },
    {
      id: "go.queue",
      label: "Queue",
      detail: "Prioritize topics and cards",
      icon: "queue",
      area: "queue",
      keywords: "cards due schedule",
    },
    {
      id: "go.decks",
      label: "Decks",
      detail: "Manage decks",
      icon: "decks",
      area: "decks",
      keywords: "folders collections",
    },
    {
      id: "go.mastery",
      label: "Weak Areas",
      detail: "Review diagnostics",
      icon: "mastery",
      area: "mastery",
      keywords: "leech weak drill",
    },
    {
      id: "go.stats",
      label: "Stats",
      detail: "Analytics and history",
      icon: "analytics",
      area: "analytics",
      keywords: "stats history",
    },
    {
      id: "settings.home",
      label: "Settings",
      detail: "Preferences",
      icon: "settings",
      area: "settings",
      keywords: "preferences options",
      section: null,
    },
    {
      id: "settings.shortcuts",
      label: "Shortcuts",
      detail: "Keyboard controls",
      icon: "command",
      area: "settings",
      keywords: "keys keybindings keyboard hotkeys controls",
      section: "shortcuts",
    },
    {
      id: "settings.backups",
      label: "Backups",
      detail: "Snapshots and restore",
      icon: "settings",
      area: "settings",
      keywords: "backup restore export data safety",
      section: "backup",
    },
  ];
}

export function paletteEntryMatches(entry: PaletteEntry, query: string): boolean {
  const words = query.toLowerCase().trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const haystack = [entry.label, entry.detail, entry.keywords].join(" ").toLowerCase();
  return words.every((w) => haystack.includes(w));
}

/** The selected row after a key press in the search input, or null for other keys. */
export function paletteKeyIndex(key: string, index: number, count: number): number | null {
  switch (key) {
    case "ArrowDown":
      return count === 0 ? 0 : (index + 1) % count;
    case "ArrowUp":
      return count === 0 ? 0 : (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return Math.max(count - 1, 0);
    default:
      return null;
  }
}

/** Keeps the selection inside a list that shrank. */
export function clampPaletteIndex(index: number, count: number): number {
  return Math.min(index, Math.max(count - 1, 0));
}
