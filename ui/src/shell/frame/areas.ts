// The frame's areas: ids, tab labels, the Tools menu, and the modules that
// render them. An area joins the frame only when its module exists; the tab,
// menu entry and palette entry of a missing area are left out, never shown
// as a placeholder.

import type { ComponentType } from "react";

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

// biome-ignore lint/suspicious/noExplicitAny: each area has its own props, chosen by the frame
export type AreaModule = { default: ComponentType<any> };
export type AreaLoader = () => Promise<AreaModule>;

/**
 * Loaders of the areas built so far. A later area adds its line here; the
 * frame, the palette and prefetching pick it up from this table.
 */
export const areaLoaders: Partial<Record<AreaId, AreaLoader>> = {
  review: () => import("../../study/StudyLanding"),
  add: () => import("../../capture/AddArea"),
  contents: () => import("../../reading/contents/ContentsArea"),
  settings: () => import("../settingsArea/SettingsArea"),
  decks: () => import("../../study/DecksArea"),
  queue: () => import("../../study/QueueArea"),
  mastery: () => import("../../study/MasteryArea"),
  analytics: () => import("../../study/AnalyticsArea"),
};

export function areaAvailable(area: AreaId): boolean {
  return areaLoaders[area] !== undefined;
}

/** The area the frame opens on: Study when it exists, else the first built one. */
export function initialArea(): AreaId {
  if (areaAvailable("review")) return "review";
  const order: AreaId[] = [...tabAreas, ...toolsAreas, "settings"];
  return order.find(areaAvailable) ?? "review";
}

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
  areaLoaders[area]?.().catch(() => undefined);
}

export type SemanticSurface = "review" | "contents" | null;

export function semanticSurfaceFor(current: AreaId, target: AreaId): SemanticSurface {
  if (current !== target) return null;
  return current === "review" || current === "contents" ? current : null;
}

/**
 * Which part of the page is in front for Stream Deck commands, shared with
 * the separately loaded Stream Deck module through one object on the global
 * object. Listeners run when the surface changes.
 */
export interface SemanticCommandScope {
  activeSurface: SemanticSurface;
  listeners: Set<() => void>;
}

const scopeKey = "__quorvale_semantic_command_scope_v1__";

export function getSemanticCommandScope(): SemanticCommandScope {
  const holder = globalThis as { [scopeKey]?: SemanticCommandScope };
  holder[scopeKey] ??= { activeSurface: null, listeners: new Set() };
  return holder[scopeKey];
}

export function setActiveSemanticSurface(surface: SemanticSurface): void {
  const scope = getSemanticCommandScope();
  if (scope.activeSurface === surface) return;
  scope.activeSurface = surface;
  for (const listener of [...scope.listeners]) listener();
}
