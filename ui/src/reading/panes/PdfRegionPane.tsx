// The pane of an extract cut from a PDF page: its picture (the saved crop, or
// the region drawn again from the PDF) and its text, from which child
// extracts, clozes and cards are cut with the PDF reader's keys.

import { useEffect, useState } from "react";
import { mediaAssetUrl } from "../../media/mediaStore";
import { listMedia } from "../../storage/repositories/mediaRows";
import { isHtmlContent } from "../html/articleHtml";
import { imageRegionCropRect } from "../image/imageRegion";
import { pdfRegionTextLocator } from "../locators/extractLocators";
import { openPdf } from "../pdf/pdfDocument";
import { clampPage, type PdfPlace, readPdfPlace } from "../pdf/pdfReaderRules";
import { htmlPlainText } from "../text/clozeDrafts";
import { type RegionPaneProps, RegionTextPane, type TextRange } from "./RegionTextPane";
import { regionPictureSource, regionRenderScale } from "./regionPaneRules";

const PDF_KEYS = { extract: "pdf.extract", card: "pdf.newCard", cloze: "pdf.tqCloze" };

/** The region drawn again from its page, as a PNG data URL. */
async function renderRegion(path: string, place: PdfPlace): Promise<string> {
  const rect = place.rect;
  if (!rect) throw new Error("no rectangle");
  const opened = openPdf(path);
  try {
    const doc = await opened.promise;
    const page = await doc.getPage(clampPage(place.page ?? 1, doc.numPages));
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: regionRenderScale(base.width, base.height) });
    const full = document.createElement("canvas");
    full.width = Math.max(1, Math.floor(viewport.width));
    full.height = Math.max(1, Math.floor(viewport.height));
    const ctx = full.getContext("2d");
    if (!ctx) throw new Error("Canvas rendering context unavailable (GPU memory exhausted?).");
    await page.render({ canvas: null, canvasContext: ctx, viewport }).promise;
    const crop = imageRegionCropRect(rect, full.width, full.height);
    if (!crop) throw new Error("empty region");
    const out = document.createElement("canvas");
    out.width = crop.sw;
    out.height = crop.sh;
    out
      .getContext("2d")
      ?.drawImage(full, crop.sx, crop.sy, crop.sw, crop.sh, 0, 0, crop.sw, crop.sh);
    page.cleanup();
    return out.toDataURL("image/png");
  } finally {
    opened.destroy();
  }
}

function usePicture(props: RegionPaneProps): string | null {
  const { topic, source } = props;
  const [picture, setPicture] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setPicture(null);
    (async () => {
      const saved = (await listMedia("topic", topic.id)).find(
        (m) => m.kind === "image" || m.kind === "snapshot",
      );
      const from = regionPictureSource(topic.locator, !!saved);
      if (from === "media" && saved) return mediaAssetUrl(saved.path);
      const place = readPdfPlace(topic.locator);
      const path = place?.file || source?.path;
      if (from === "render" && place && path) return renderRegion(path, place);
      return null;
    })().then(
      (url) => {
        if (live) setPicture(url);
      },
      (error: unknown) => console.warn("[pdf] the region's picture could not be loaded", error),
    );
    return () => {
      live = false;
    };
  }, [topic.id, topic.locator, source?.path]);
  return picture;
}

export function PdfRegionPane(props: RegionPaneProps) {
  const { topic, source } = props;
  const picture = usePicture(props);
  const content = topic.content ?? "";
  const text = (isHtmlContent(content) ? htmlPlainText(content) : content).trim() || topic.title;
  const [mode, setMode] = useState<"text" | "crop" | null>(null);
  const [size, setSize] = useState(60);
  const shownMode = mode ?? (picture ? "crop" : "text");

  const place = readPdfPlace(topic.locator);
  const childLocator = (range: TextRange | null) => {
    const file = place?.file || source?.path || null;
    if (!file || !place?.page) return topic.locator;
    return pdfRegionTextLocator(file, place.page, range);
  };

  const switcher = picture ? (
    <>
      <button type="button" aria-pressed={shownMode === "text"} onClick={() => setMode("text")}>
        Text
      </button>
      <button type="button" aria-pressed={shownMode === "crop"} onClick={() => setMode("crop")}>
        Crop
      </button>
      {shownMode === "crop" ? (
        <label className="region-size small">
          Size
          <input
            type="range"
            min={15}
            max={100}
            value={size}
            aria-label="Size"
            onChange={(e) => setSize(Number(e.target.value))}
          />
        </label>
      ) : null}
    </>
  ) : null;

  const crop =
    shownMode === "crop" ? (
      picture ? (
        <img
          className="region-crop"
          src={picture}
          alt={topic.title}
          style={{ width: `${size}%` }}
        />
      ) : (
        <p className="muted">Crop image not found.</p>
      )
    ) : null;

  return (
    <RegionTextPane
      {...props}
      text={text}
      keys={PDF_KEYS}
      childLocator={childLocator}
      extraActions={switcher}
      picture={crop}
      showText={shownMode === "text"}
    />
  );
}
