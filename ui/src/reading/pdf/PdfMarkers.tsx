// The saved extracts of the shown page drawn over it: their line rectangles,
// else the text lines their rectangle covers, else the rectangle itself.

import type { ReaderTopic } from "../frame/readerTypes";
import { mergeLines, type PxRect, rectangleText, type TextBox } from "./pdfGeometry";
import { readPdfPlace } from "./pdfReaderRules";

function markerRects(topic: ReaderTopic, boxes: readonly TextBox[], width: number, height: number) {
  const place = readPdfPlace(topic.locator);
  if (!place?.rect) return [];
  const px = (r: { x: number; y: number; w: number; h: number }): PxRect => ({
    x: r.x * width,
    y: r.y * height,
    w: r.w * width,
    h: r.h * height,
  });
  if (place.rects.length > 0) return place.rects.map(px);
  const rect = px(place.rect);
  const covered = rectangleText(boxes, rect).lines;
  return covered.length > 0 ? mergeLines(covered) : [rect];
}

export function PdfMarkers(props: {
  extracts: ReaderTopic[];
  boxes: readonly TextBox[];
  width: number;
  height: number;
  reviewingId: string | null;
}) {
  return (
    <>
      {props.extracts.flatMap((topic) =>
        markerRects(topic, props.boxes, props.width, props.height).map((r) => (
          <div
            key={`${topic.id}:${r.x},${r.y}`}
            className={`pdf-hl ${topic.id === props.reviewingId ? "pdf-hl-reviewing" : "pdf-hl-saved"}`}
            data-extract-id={topic.id}
            title={topic.title}
            style={{ left: r.x, top: r.y, width: r.w, height: r.h }}
          />
        )),
      )}
    </>
  );
}
