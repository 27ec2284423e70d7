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
import { type FileStart, PDF_RANGE_CHUNK, rangeBytes, takeFileStart } from "./pdfFileStart";
import type { TextBox, TextItemLike } from "./pdfGeometry";
import { textBoxesFromItems } from "./pdfGeometry";
import { endPdfWorkerThread, pdfjsFolder, takePdfWorkerThread } from "./pdfWorkerThread";

export type { PDFDocumentProxy, PDFPageProxy };

/**
 * The document's bytes as pdf.js asks for them: the file's start up front,
 * then each range it needs from the host's pdffile scheme. pdf.js requests
 * ranges itself only over http, hence this source.
 */
function rangeSource(start: FileStart, onFailure: (text: string) => void) {
  const { url, total, head, tailBegin } = start;
  let tail = start.tail;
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

/** How long a closing document may take to end before its thread is ended anyway. */
const CLOSE_WAIT_MS = 2000;

/** Starts loading on a thread of its own; the promise rejects with pdf.js's own error or the file's. */
export function openPdf(path: string): OpeningPdf {
  // The worker starts while the first bytes are read.
  const thread = takePdfWorkerThread();
  const worker = PDFWorker.create({ port: thread });
  let failure: string | null = null;
  let task: PDFDocumentLoadingTask | null = null;
  let destroyed = false;
  const fail = (text: string) => {
    failure = text;
    void task?.destroy();
  };
  const promise = takeFileStart(path).then((start) => {
    const range = rangeSource(start, fail);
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
      if (destroyed) return;
      destroyed = true;
      // The document ends on its thread first (pending requests settle), then the thread goes.
      const ended = task ? task.destroy().catch(() => undefined) : Promise.resolve();
      let timer: ReturnType<typeof setTimeout> | undefined;
      const waited = new Promise<void>((resolve) => {
        timer = setTimeout(resolve, CLOSE_WAIT_MS);
      });
      void Promise.race([ended, waited]).then(() => {
        clearTimeout(timer);
        worker.destroy();
        endPdfWorkerThread(thread);
      });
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
