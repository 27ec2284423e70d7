// The frame's areas as every part of the page names them: ids, tab labels,
// the tabs and the Tools menu in order. The modules that render them are
// loaded by the frame (shell/frame/areaLoaders.ts).

export type AreaId =
  "review" | "queue" | "contents" | "add" | "mastery" | "analytics" | "settings" | "decks";

export const areaLabels: Record<AreaId, string> = {
  review: "Study",
  queue: "Queue",
  contents: "Contents",
  add: "Add",
  mastery: "Weak Areas",
  analytics: "Stats",
  settings: "Settings",
  decks: "Decks",
};

/** The Tools menu, in menu order. */
export const toolsAreas: AreaId[] = ["queue", "mastery", "analytics", "decks"];

/** The tabs of the title bar, in order. */
export const tabAreas: AreaId[] = ["review", "add", "contents"];
