// OCR in the PDF reader: the rendered page, or the selected region cut from
// it, scaled to the OCR limits and read through the shared OCR workflow; the
// result is a draft (with a rerun candidate beside it) saved as an extract
// whose locator carries the OCR provenance.

import { type RefObject, useEffect } from "react";
import { OcrControl, OcrDraftPanel } from "../../capture/ai/OcrPanel";
import { useConfirm } from "../../capture/ai/useConfirm";
import { useOcrSession } from "../../capture/ai/useOcrSession";
import {
  OCR_MAX_PIXELS,
  OCR_MAX_SIDE,
  type OcrDraft,
  ocrDraftFrom,
} from "../../capture/ai/workflow";
import { drawToPng } from "../image/imageRasterize";
import { fitImageSize, pngDataUrlSize } from "../image/imageSizing";
import type { FractionRect, OcrProvenance } from "../locators/extractLocators";
import type { PdfDraft } from "./PdfExtractEditor";
import type { PdfSelection } from "./pdfSelection";

interface PdfOcrPlace {
  page: number;
  rect: FractionRect | null;
  rects: FractionRect[];
  image: string;
}

const consent = (model: string) =>
  `PDF OCR sends the selected page or region to OpenRouter using your API key and model ${model}. Your OpenRouter account may be charged, and OpenRouter may route the image to the selected model provider. Continue?`;

/** The page canvas (device pixels), or a region of it, as PNG within the OCR limits. */
function canvasPicture(
  canvas: HTMLCanvasElement | null,
  selection: PdfSelection | null,
  dpr: number,
) {
  if (!canvas || canvas.width === 0 || canvas.height === 0) return null;
  const crop = selection
    ? {
        sx: Math.max(0, Math.floor(selection.rectPx.x * dpr)),
        sy: Math.max(0, Math.floor(selection.rectPx.y * dpr)),
        sw: Math.max(1, Math.min(canvas.width, Math.round(selection.rectPx.w * dpr))),
        sh: Math.max(1, Math.min(canvas.height, Math.round(selection.rectPx.h * dpr))),
      }
    : { sx: 0, sy: 0, sw: canvas.width, sh: canvas.height };
  try {
    return drawToPng(canvas, crop, fitImageSize(crop.sw, crop.sh, OCR_MAX_PIXELS, OCR_MAX_SIDE));
  } catch {
    return null;
  }
}

export function usePdfOcr(args: {
  canvas: RefObject<HTMLCanvasElement | null>;
  dpr: number | null;
  page: number;
  selection: PdfSelection | null;
  flash: (text: string) => void;
  saveDraft: (draft: PdfDraft) => Promise<void>;
  /** A new document starts afresh: a running request is aborted, drafts dropped. */
  resetKey: unknown;
}) {
  const { ask, dialog } = useConfirm();
  const ocr = useOcrSession<PdfOcrPlace>({
    defaultPresetId: "math-textbook",
    flash: args.flash,
    confirm: ask,
  });
  const reset = ocr.reset;
  // biome-ignore lint/correctness/useExhaustiveDependencies: the document is the trigger
  useEffect(() => reset(), [args.resetKey, reset]);

  const run = (scope: "page" | "region", place?: PdfOcrPlace, model?: string, stronger = false) => {
    // A rerun reads the draft's own place: a selection made since then is
    // another region and not what the draft holds.
    const selection = scope === "region" && !place ? args.selection : null;
    if (scope === "region" && !selection && !place) {
      args.flash("Select a PDF region first");
      return;
    }
    const target: PdfOcrPlace = place ?? {
      page: args.page,
      rect: selection?.rectFrac ?? null,
      rects: selection?.mode === "text" ? selection.rectsFrac : [],
      image: selection?.image ?? "",
    };
    const dpr = args.dpr ?? 1;
    const canvasSelection = selection;
    void ocr.start({
      scope: scope === "page" ? "image" : "region",
      model,
      isStrongerRerun: stronger,
      texts: { consent, noPicture: "Could not prepare PDF image for OCR" },
      picture: async () => {
        // The region's own picture, cut when it was selected: a rerun sends
        // the very picture its draft holds and will save, whatever the page
        // canvas shows now.
        const own = place?.image || canvasSelection?.image || "";
        const size = own ? pngDataUrlSize(own) : null;
        if (
          size &&
          size.width * size.height <= OCR_MAX_PIXELS &&
          Math.max(size.width, size.height) <= OCR_MAX_SIDE
        )
          return own;
        if (place?.rect && !canvasSelection) {
          // A rerun of a region: the same fractions of the page shown now.
          const c = args.canvas.current;
          if (!c) return null;
          const px = {
            x: (place.rect.x * c.width) / dpr,
            y: (place.rect.y * c.height) / dpr,
            w: (place.rect.w * c.width) / dpr,
            h: (place.rect.h * c.height) / dpr,
          };
          return canvasPicture(c, { rectPx: px } as PdfSelection, dpr);
        }
        return canvasPicture(args.canvas.current, canvasSelection, dpr);
      },
      makeDraft: (result, run) =>
        ocrDraftFrom(result, run, {
          mode: target.rect ? "region" : "image",
          region: target,
          existingTopic: null,
          title: (result.title?.trim() || `p.${target.page} OCR`).slice(0, 200),
        }),
    });
  };

  const save = async (draft: OcrDraft<PdfOcrPlace>) => {
    const place = draft.region;
    if (!place) return;
    if (!draft.text.trim()) {
      args.flash("OCR text is empty");
      return;
    }
    const provenance: OcrProvenance = {
      provider: "openrouter",
      model: draft.model,
      promptPresetId: draft.promptPresetId,
      scope: place.rect ? "region" : "page",
      created: draft.created,
    };
    await args.saveDraft({
      page: place.page,
      text: draft.text,
      image: place.image,
      rect: place.rect,
      rects: place.rects,
      title: draft.title,
      content: draft.text,
      ocr: provenance,
    });
    ocr.discardDraft();
  };

  const control = (
    <OcrControl session={ocr} title="PDF OCR settings">
      <button type="button" disabled={!args.selection || ocr.running} onClick={() => run("region")}>
        OCR selection
      </button>
      <button type="button" disabled={ocr.running} onClick={() => run("page")}>
        OCR page
      </button>
    </OcrControl>
  );

  const panel = (
    <OcrDraftPanel
      session={ocr}
      saving={false}
      onRerun={(model, stronger) => {
        const place = ocr.state.draft?.region;
        if (!place) return;
        if (place.page !== args.page) {
          args.flash(`Open p.${place.page} before rerunning OCR`);
          return;
        }
        run(place.rect ? "region" : "page", place, model, stronger);
      }}
      onSave={(draft) => void save(draft)}
    />
  );

  return { control, panel, dialog };
}
