// The pdf.js worker's thread, started on its own as soon as a PDF is to be
// shown: loading its code takes longer than reading a page, and it need not
// wait for pdf.js itself to load in the page. This module loads nothing else.

/** A resource of the pdf.js build the page ships in its /pdfjs/ folder. */
export const pdfjsFolder = (sub = "") => new URL(`pdfjs/${sub}`, document.baseURI).href;

let thread: Worker | null = null;

/** The one worker thread; messages sent before its code has loaded wait for it. */
export function pdfWorkerThread(): Worker {
  thread ??= new Worker(pdfjsFolder("pdf.worker.min.mjs"), { type: "module" });
  return thread;
}
