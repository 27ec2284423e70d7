// Which part of the page is in front for Stream Deck commands: the frame
// sets it as areas change, the Stream Deck registry reads it.

import type { AreaId } from "./areas";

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
