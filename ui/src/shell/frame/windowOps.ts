// The title bar's window operations on the real window. Every operation
// ignores its failure: a window that cannot be maximised stays as it is.

import { appWindow } from "../../platform";

function quietly(op: () => Promise<unknown>): void {
  op().catch(() => undefined);
}

export const windowOps = {
  minimize: () => quietly(appWindow.minimize),
  close: () => quietly(appWindow.close),
  toggleMaximize: () => quietly(appWindow.toggleMaximize),
  startDragging: () => quietly(appWindow.startDragging),
  startResizeDragging: (edge: string) => quietly(() => appWindow.startResizeDragging(edge)),
  /** The maximise button's single click: leave full screen first, else toggle maximised. */
  leaveFullscreenOrToggleMaximize: () =>
    quietly(async () => {
      if (await appWindow.isFullscreen()) await appWindow.setFullscreen(false);
      else await appWindow.toggleMaximize();
    }),
};

/** Toggles full screen; rejects with the failure so callers can report it. */
export async function toggleFullscreen(): Promise<void> {
  const fullscreen = await appWindow.isFullscreen();
  await appWindow.setFullscreen(!fullscreen);
}

/** Pixels a pressed tab must travel before the press becomes a window drag. */
export const tabDragThreshold = 6;
/** Pixels a press on the bar itself must travel before the window moves. */
export const barDragThreshold = 2;
/** How long the click that ends a tab drag is swallowed. */
export const tabClickSuppressMs = 700;

export function movedPastDragThreshold(
  start: { x: number; y: number },
  point: { x: number; y: number },
  threshold = tabDragThreshold,
): boolean {
  return Math.hypot(point.x - start.x, point.y - start.y) >= threshold;
}

/** Elements of the title bar that keep their own press instead of moving the window. */
export const titleBarInteractiveSelector =
  "button, summary, input, textarea, select, a, .nav-tools-menu";
