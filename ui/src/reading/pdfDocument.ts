// Opening a PDF with pdf.js: from the host's pdffile address, fetched in
// 1 MiB ranges as pages need them (no streaming, no fetching ahead), with the
// worker and the resources the page build copies into the app's /pdfjs/.

import {
  GlobalWorkerOptions,
  getDocument,
  type PDFDocumentProxy,
  type PDFPageProxy,
} from "pdfjs-dist";
import { pdffileUrl } from "../media/mediaStore";
import type { TextBox, TextItemLike } from "./pdfGeometry";
import { textBoxesFromItems } from "./pdfGeometry";

export type { PDFDocumentProxy, PDFPageProxy };

export const PDF_RANGE_CHUNK = 1 << 20;

const pdfjsFolder = (sub = "") => new URL(`pdfjs/${sub}`, document.baseURI).href;

export interface OpenedPdf {
  doc: PDFDocumentProxy;
  /** Stops the load (when still running) and frees the worker's copy. */
  destroy: () => void;
}

/** Starts loading; the promise rejects with pdf.js's own error. */
export function openPdf(path: string): { promise: Promise<PDFDocumentProxy>; destroy: () => void } {
  GlobalWorkerOptions.workerSrc = pdfjsFolder("pdf.worker.min.mjs");
  const task = getDocument({
    url: pdffileUrl(path),
    rangeChunkSize: PDF_RANGE_CHUNK,
    disableRange: false,
    disableStream: true,
    disableAutoFetch: true,
    // Older pdf.js builds compiled fonts with eval; this one has none, and the
    // option stays off so an upgrade cannot turn it on.
    isEvalSupported: false,
    wasmUrl: pdfjsFolder("wasm/"),
    iccUrl: pdfjsFolder("iccs/"),
    cMapUrl: pdfjsFolder("cmaps/"),
    cMapPacked: true,
    standardFontDataUrl: pdfjsFolder("standard_fonts/"),
  } as Parameters<typeof getDocument>[0]);
  return { promise: task.promise, destroy: () => void task.destroy() };
}

/** The text boxes of a page at a scale. */
export async function pageTextBoxes(page: PDFPageProxy, scale: number): Promise<TextBox[]> {
  const viewport = page.getViewport({ scale });
  const content = await page.getTextContent();
  return textBoxesFromItems(content.items as TextItemLike[], viewport);
}

/** The error text pdf.js gives, on one line. */
export function pdfErrorText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return text.replace(/\s+/g, " ").trim() || "unknown error";
}

export function isCancelledRender(error: unknown): boolean {
  return (error as { name?: string } | null)?.name === "RenderingCancelledException";
}
