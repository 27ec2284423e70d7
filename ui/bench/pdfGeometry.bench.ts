// The PDF reader's pointer work: on every pointer move during a drag the
// nearest text box is searched among all of the page's boxes. Figures for a
// dense page of 2,000 text items: one nearest-box scan, and one scan plus
// the selection it gives (the line rectangles drawn while dragging).

import {
  nearestBox,
  selectTextRange,
  type TextBox,
  textEndAt,
} from "../src/reading/pdf/pdfGeometry";
import { medianMs } from "./timing";

const ITEMS = 2000;
const MOVES = 2000;

function densePage(): TextBox[] {
  const boxes: TextBox[] = [];
  // 80 lines of 25 words, 8 px per character, 12 px high.
  for (let i = 0; i < ITEMS; i++) {
    const line = Math.floor(i / 25);
    const col = i % 25;
    const str = `word${i % 97}`;
    boxes.push({
      left: 20 + col * 46,
      top: 20 + line * 14,
      w: str.length * 8,
      h: 12,
      str,
      hasEOL: col === 24,
    });
  }
  return boxes;
}

it(`nearest-box scan per pointer move over ${ITEMS} text items`, async () => {
  const boxes = densePage();
  const points = Array.from({ length: MOVES }, (_, i) => ({
    x: (i * 37) % 1180,
    y: (i * 53) % 1150,
  }));
  let sink = 0;
  const scanMs = await medianMs(7, async () => {
    for (const p of points) sink += nearestBox(boxes, p.x, p.y)?.index ?? 0;
  });
  const start = textEndAt(boxes, 25, 25);
  const dragMs = await medianMs(7, async () => {
    for (const p of points) {
      const end = textEndAt(boxes, p.x, p.y);
      if (start && end) sink += selectTextRange(boxes, start, end)?.lines.length ?? 0;
    }
  });
  console.log(
    `pdf pointer move, ${ITEMS} items: nearest-box scan ${((scanMs / MOVES) * 1000).toFixed(1)} µs; ` +
      `scan + selection ${((dragMs / MOVES) * 1000).toFixed(1)} µs (median of 7 runs of ${MOVES} moves; frame budget 16,700 µs) [${sink > 0}]`,
  );
});
