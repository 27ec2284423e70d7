// The frame's Stream Deck job: the surface in front follows the areas, and
// while the setting `stream_deck_enabled` is on the frame holds the bridge
// runtime and offers the six "global." commands. A command whose area is not
// built answers "unavailable" with its requirement. The Stream Deck module
// loads only when the setting is on.

import { useEffect, useLayoutEffect } from "react";
import { appWindow } from "../../platform";
import type { SemanticCommandHandler } from "../../stream_deck/registry";
import {
  type AreaId,
  areaAvailable,
  semanticSurfaceFor,
  setActiveSemanticSurface,
  toolsAreas,
} from "./areas";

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
  const state =
    (active: boolean): SemanticCommandHandler["state"] =>
    () =>
      active ? "active" : "inactive";
  const area = (id: string, target: AreaId, active: boolean): SemanticCommandHandler => ({
    id,
    execute: () => nav.goToArea(target),
    state: state(active),
    isAvailable: () => areaAvailable(target),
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
    area("global.openStudy", "review", selected === "review"),
    area("global.openContents", "contents", selected === "contents"),
    area("global.openAdd", "add", selected === "add"),
    area("global.openTools", "queue", toolsAreas.includes(selected)),
    {
      id: "global.openSettings",
      execute: () => nav.openSettings(),
      state: state(selected === "settings"),
      isAvailable: () => areaAvailable("settings"),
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

  const { goToArea, openSettings } = nav;
  useEffect(() => {
    if (!enabled) return;
    let unregister: (() => void) | null = null;
    let gone = false;
    loadStreamDeck()
      .then((m) => {
        if (!gone)
          unregister = m.registerSemanticCommandHandlers(
            frameCommandHandlers(selectedArea, { goToArea, openSettings }),
          );
      })
      .catch((error: unknown) => console.warn("[stream-deck] command registration failed:", error));
    return () => {
      gone = true;
      unregister?.();
    };
  }, [enabled, selectedArea, goToArea, openSettings]);
}
