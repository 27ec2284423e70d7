// A PDF opened as soon as the frame knows it will show one, while the reader
// mounts and reads its settings: the reader takes that opening over instead
// of starting its own after its first paint. One that no reader takes over
// is destroyed after a while.

import { aheadSlot } from "./aheadSlot";
import { type OpeningPdf, openPdf } from "./pdfDocument";

const slot = aheadSlot<OpeningPdf>(openPdf, (opening) => opening.destroy());

/** Starts opening `path` for the reader about to show it (not while a reader shows it). */
export const openPdfAhead = (path: string): void => slot.startAhead(path);

/**
 * The opening for a reader showing `path`: the one started ahead, else a new
 * one. `release` when the reader lets the document go.
 */
export const claimOpening = (path: string) => slot.claim(path);
