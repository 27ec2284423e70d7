// Grips along the edges and corners of the undecorated window: a press
// hands the resize to the window system. Hidden while the window is
// maximised or full screen, where resizing makes no sense.

import { useEffect, useState } from "react";
import { appWindow } from "../../platform";
import { windowOps } from "./windowOps";

const edges = [
  "north",
  "south",
  "east",
  "west",
  "north-east",
  "north-west",
  "south-east",
  "south-west",
] as const;

async function resizable(): Promise<boolean> {
  const [maximized, fullscreen] = await Promise.all([
    appWindow.isMaximized(),
    appWindow.isFullscreen(),
  ]);
  return !maximized && !fullscreen;
}

export function ResizeEdges() {
  const [shown, setShown] = useState(true);
  useEffect(() => {
    let live = true;
    const check = () => {
      resizable().then(
        (value) => live && setShown(value),
        () => undefined,
      );
    };
    check();
    window.addEventListener("resize", check);
    return () => {
      live = false;
      window.removeEventListener("resize", check);
    };
  }, []);
  if (!shown) return null;
  return (
    <>
      {edges.map((edge) => (
        <div
          key={edge}
          className={`window-resize-edge window-resize-${edge}`}
          aria-hidden="true"
          onMouseDown={(event) => {
            if (event.button !== 0) return;
            event.preventDefault();
            windowOps.startResizeDragging(edge);
          }}
        />
      ))}
    </>
  );
}
