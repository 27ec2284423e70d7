// The pdf.js worker's threads. Loading the worker's code takes longer than
// reading a page, so one thread is kept started ahead (the spare) and handed
// to the next document that opens. Each document owns its thread and ends it
// when it closes: ending the thread is what gives back all that pdf.js's
// worker held for it (a buffer the size of the file, every page it parsed),
// which a destroyed document on a kept thread did not. A new spare then
// starts in its place. This module loads nothing else.

/** A resource of the pdf.js build the page ships in its /pdfjs/ folder. */
export const pdfjsFolder = (sub = "") => new URL(`pdfjs/${sub}`, document.baseURI).href;

let spare: Worker | null = null;

const startThread = () => new Worker(pdfjsFolder("pdf.worker.min.mjs"), { type: "module" });

/** Starts the spare thread, when none is waiting. */
export function warmPdfWorkerThread(): void {
  spare ??= startThread();
}

/** A thread for one document: the spare (its code usually loaded by now), else a new one. */
export function takePdfWorkerThread(): Worker {
  const thread = spare ?? startThread();
  spare = null;
  return thread;
}

/** Ends a document's thread and starts the spare the next document takes. */
export function endPdfWorkerThread(thread: Worker): void {
  thread.terminate();
  warmPdfWorkerThread();
}
