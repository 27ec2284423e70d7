// The PDF reader's page in the window: where it is drawn, and a mouse drag over it.

import { waitFor } from "./app.js";

/** The rendered page's box in the window, once a page is drawn. */
export const pageBox = (b) =>
  waitFor(
    () =>
      b.execute(() => {
        const r = document.querySelector(".pdf-overlay")?.getBoundingClientRect();
        return r && r.width > 100 ? { left: r.left, top: r.top, width: r.width, height: r.height } : null;
      }),
    15000,
  );

/** A mouse drag from one window point to another, in two steps. */
export async function drag(b, from, to) {
  await b
    .action("pointer", { parameters: { pointerType: "mouse" } })
    .move({ x: Math.round(from.x), y: Math.round(from.y) })
    .down()
    .move({ x: Math.round((from.x + to.x) / 2), y: Math.round((from.y + to.y) / 2), duration: 50 })
    .move({ x: Math.round(to.x), y: Math.round(to.y), duration: 50 })
    .up()
    .perform();
}
