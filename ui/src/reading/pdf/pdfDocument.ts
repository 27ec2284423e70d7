// Opening a PDF with pdf.js: from the host's pdffile address, read in 1 MiB
// ranges as pages need them (no streaming, no fetching ahead), with the
// worker and the resources the page build copies into the app's /pdfjs/.

import {
  getDocument,
  PDFDataRangeTransport,
  type PDFDocumentLoadingTask,
  type PDFDocumentProxy,
  type PDFPageProxy,
  PDFWorker,
} from "pdfjs-dist";
import { pdffileUrl } from "../../media/mediaStore";
import { fetchLocal } from "../../platform";
import type { TextBox, TextItemLike } from "./pdfGeometry";
import { textBoxesFromItems } from "./pdfGeometry";
import { contentRangeTotal } from "./pdfReaderRules";
import { pdfjsFolder, pdfWorkerThread } from "./pdfWorkerThread";

export type { PDFDocumentProxy, PDFPageProxy };

export const PDF_RANGE_CHUNK = 1 << 20;

async function fetchRange(url: string, begin: number, end: number): Promise<Response> {
  const response = await fetchLocal(url, { Range: `bytes=${begin}-${end - 1}` });
  if (response.status !== 206 && response.status !== 200) {
    throw new Error(`the file could not be read (status ${response.status})`);
  }
  return response;
}

const rangeBytes = (url: string, begin: number, end: number) =>
  fetchRange(url, begin, end).then((r) => r.arrayBuffer());

/**
 * The document's bytes as pdf.js asks for them: the first MiB up front (with
 * the file's size), then each range it needs from the host's pdffile
 * scheme. pdf.js requests ranges itself only over http, hence this source.
 * The last MiB, where the cross-reference table lives and which pdf.js asks
 * for next, is fetched while the worker reads the first.
 */
async function rangeSource(url: string, onFailure: (text: string) => void) {
  // An empty file has no first byte to give: the host answers 416.
  const first = await fetchRange(url, 0, PDF_RANGE_CHUNK);
  const head = new Uint8Array(await first.arrayBuffer());
  const total =
    first.status === 206 ? contentRangeTotal(first.headers.get("Content-Range")) : head.length;
  if (total === null) throw new Error("the file's size is unknown");
  const tailBegin = Math.floor((total - 1) / PDF_RANGE_CHUNK) * PDF_RANGE_CHUNK;
  let tail: Promise<ArrayBuffer> | null = tailBegin > 0 ? rangeBytes(url, tailBegin, total) : null;
  // Unused when pdf.js asks for another range first; its failure shows when asked again.
  tail?.catch(() => undefined);
  const transport = new PDFDataRangeTransport(total, head);
  transport.requestDataRange = (begin: number, end: number) => {
    const early = tail && begin === tailBegin && end === total ? tail : null;
    if (early) tail = null;
    (early ?? rangeBytes(url, begin, end)).then(
      (buffer) => transport.onDataRange(begin, new Uint8Array(buffer)),
      (error: unknown) => onFailure(error instanceof Error ? error.message : String(error)),
    );
  };
  return transport;
}

export interface OpeningPdf {
  promise: Promise<PDFDocumentProxy>;
  /** Stops the load (when still running) and frees the worker's copy. */
  destroy: () => void;
  /** Why a range could not be read (the file went away meanwhile); null while all is well. */
  failure: () => string | null;
}

let sharedWorker: PDFWorker | null = null;

/**
 * pdf.js's side of the one worker thread, kept for every document: starting
 * the thread costs more than reading a page, and destroying a document
 * leaves a worker it was given running.
 */
export function pdfWorker(): PDFWorker {
  sharedWorker ??= PDFWorker.create({ port: pdfWorkerThread() });
  return sharedWorker;
}

/** Starts loading; the promise rejects with pdf.js's own error or the file's. */
export function openPdf(path: string): OpeningPdf {
  // The worker starts while the first bytes are read.
  const worker = pdfWorker();
  let failure: string | null = null;
  let task: PDFDocumentLoadingTask | null = null;
  let destroyed = false;
  const fail = (text: string) => {
    failure = text;
    void task?.destroy();
  };
  const promise = rangeSource(pdffileUrl(path), fail).then((range) => {
    if (destroyed) throw new Error("closed");
    task = getDocument({
      worker,
      range,
      rangeChunkSize: PDF_RANGE_CHUNK,
      disableStream: true,
      disableAutoFetch: true,
      // Older pdf.js builds compiled fonts with eval; this one has none, and
      // the option stays off so an upgrade cannot turn it on.
      isEvalSupported: false,
      wasmUrl: pdfjsFolder("wasm/"),
      iccUrl: pdfjsFolder("iccs/"),
      cMapUrl: pdfjsFolder("cmaps/"),
      cMapPacked: true,
      standardFontDataUrl: pdfjsFolder("standard_fonts/"),
    } as Parameters<typeof getDocument>[0]);
    return task.promise;
  });
  return {
    promise,
    destroy: () => {
      destroyed = true;
      void task?.destroy();
    },
    failure: () => failure,
  };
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
