// The frame's Stream Deck job: the surface in front follows the areas, and
// while the setting `stream_deck_enabled` is on the frame holds the bridge
// runtime and offers the six "global." commands. The Stream Deck module
// loads only when the setting is on.

import { useEffect, useLayoutEffect } from "react";
import { type AreaId, toolsAreas } from "../../contracts/areas";
import { semanticSurfaceFor, setActiveSemanticSurface } from "../../contracts/semanticSurface";
import { appWindow } from "../../platform";
import type { HandlerState, SemanticCommandHandler } from "../../stream_deck/registry";
import { useSemanticCommands } from "../../stream_deck/useSemanticCommands";

const loadStreamDeck = () => import("../../stream_deck/stream-deck");

export interface FrameNavigation {
  goToArea: (area: AreaId) => void;
  openSettings: () => void;
}

/** Sets the surface in front after every change of either area; null once the frame is gone. */
export function useSemanticSurface(renderedArea: AreaId, selectedArea: AreaId): void {
  useLayoutEffect(() => {
    setActiveSemanticSurface(semanticSurfaceFor(renderedArea, selectedArea));
  }, [renderedArea, selectedArea]);
  useLayoutEffect(() => {
    setActiveSemanticSurface(null);
    return () => setActiveSemanticSurface(null);
  }, []);
}

export function frameCommandHandlers(
  selected: AreaId,
  nav: FrameNavigation,
): SemanticCommandHandler[] {
  // The area a press went to, so that its answer reports the state it
  // caused; the frame registers afresh once the area has changed.
  let shown = selected;
  const go = (target: AreaId, open: () => void) => () => {
    open();
    shown = target;
  };
  const activeWhen = (test: (area: AreaId) => boolean) => (): HandlerState =>
    test(shown) ? "active" : "inactive";
  const area = (id: string, target: AreaId): SemanticCommandHandler => ({
    id,
    execute: go(target, () => nav.goToArea(target)),
    state: activeWhen((a) => a === target),
  });
  return [
    {
      id: "global.openQuorvale",
      execute: async () => {
        await appWindow.unminimize();
        await appWindow.setFocus();
      },
      state: () => "active",
    },
    area("global.openStudy", "review"),
    area("global.openContents", "contents"),
    area("global.openAdd", "add"),
    {
      ...area("global.openTools", "queue"),
      state: activeWhen((a) => toolsAreas.includes(a)),
    },
    {
      id: "global.openSettings",
      execute: go("settings", nav.openSettings),
      state: activeWhen((a) => a === "settings"),
    },
  ];
}

export function useStreamDeckJob(
  enabled: boolean,
  selectedArea: AreaId,
  nav: FrameNavigation,
): void {
  useEffect(() => {
    if (!enabled) return;
    let release: (() => void) | null = null;
    let gone = false;
    loadStreamDeck()
      .then((m) => m.startStreamDeckBridge())
      .then(
        (r) => {
          if (gone) r();
          else release = r;
        },
        (error: unknown) => console.warn("[stream-deck] bridge startup failed:", error),
      );
    return () => {
      gone = true;
      release?.();
    };
  }, [enabled]);

  useSemanticCommands(enabled, () => frameCommandHandlers(selectedArea, nav), {}, selectedArea);
}
