// The modules that render the frame's areas, each loaded on first use.

import type { ComponentType } from "react";
import type { AreaId } from "../../contracts/areas";

// biome-ignore lint/suspicious/noExplicitAny: each area has its own props, chosen by the frame
export type AreaModule = { default: ComponentType<any> };
export type AreaLoader = () => Promise<AreaModule>;

/** The module of each area, loaded on first use; prefetching reads the same table. */
export const areaLoaders: Record<AreaId, AreaLoader> = {
  review: () => import("../../study/landing/StudyLanding"),
  add: () => import("../../capture/add/AddArea"),
  contents: () => import("../../reading/contents/ContentsArea"),
  settings: () => import("../settingsArea/SettingsArea"),
  decks: () => import("../../study/decks/DecksArea"),
  queue: () => import("../../study/queue/QueueArea"),
  mastery: () => import("../../study/stats/MasteryArea"),
  analytics: () => import("../../study/stats/AnalyticsArea"),
};

const prefetchable = new Set<AreaId>([
  "add",
  "contents",
  "queue",
  "settings",
  "mastery",
  "analytics",
  "decks",
]);

/** Starts loading an area's module ahead of use; failures surface when it renders. */
export function prefetchArea(area: AreaId): void {
  if (!prefetchable.has(area)) return;
  areaLoaders[area]().catch(() => undefined);
}
