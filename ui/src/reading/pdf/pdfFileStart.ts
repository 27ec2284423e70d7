// The start of a PDF file as its opening needs it: the first MiB (with the
// file's size) and the last MiB, where the cross-reference table lives and
// which pdf.js asks for next. Read from the host's pdffile scheme, and
// startable before pdf.js itself has loaded: the frame asks for it as soon
// as it knows a PDF is to be shown.

import { pdffileUrl } from "../../media/mediaStore";
import { fetchLocal } from "../../platform";
import { aheadSlot } from "./aheadSlot";
import { contentRangeTotal } from "./pdfReaderRules";

export const PDF_RANGE_CHUNK = 1 << 20;

async function fetchRange(url: string, begin: number, end: number): Promise<Response> {
  const response = await fetchLocal(url, { Range: `bytes=${begin}-${end - 1}` });
  if (response.status !== 206 && response.status !== 200) {
    throw new Error(`the file could not be read (status ${response.status})`);
  }
  return response;
}

export const rangeBytes = (url: string, begin: number, end: number) =>
  fetchRange(url, begin, end).then((r) => r.arrayBuffer());

export interface FileStart {
  url: string;
  total: number;
  head: Uint8Array;
  /** Where the last chunk begins; 0 when the first chunk holds the whole file. */
  tailBegin: number;
  /** The last chunk, already being read; null when the first holds the file. */
  tail: Promise<ArrayBuffer> | null;
}

async function readFileStart(path: string): Promise<FileStart> {
  const url = pdffileUrl(path);
  // An empty file has no first byte to give: the host answers 416.
  const first = await fetchRange(url, 0, PDF_RANGE_CHUNK);
  const head = new Uint8Array(await first.arrayBuffer());
  const total =
    first.status === 206 ? contentRangeTotal(first.headers.get("Content-Range")) : head.length;
  if (total === null) throw new Error("the file's size is unknown");
  const tailBegin = Math.floor((total - 1) / PDF_RANGE_CHUNK) * PDF_RANGE_CHUNK;
  const tail = tailBegin > 0 ? rangeBytes(url, tailBegin, total) : null;
  // Unused when pdf.js asks for another range first; its failure shows when asked again.
  tail?.catch(() => undefined);
  return { url, total, head, tailBegin, tail };
}

const slot = aheadSlot(
  (path: string) => {
    const start = readFileStart(path);
    // A failure shows to the reader that takes it.
    start.catch(() => undefined);
    return start;
  },
  () => undefined,
);

/** Starts reading the start of `path` for the reader about to open it. */
export const readFileStartAhead = (path: string): void => slot.startAhead(path);

/** The start of `path`: the one read ahead (handed out once), else read now. */
export const takeFileStart = (path: string): Promise<FileStart> => slot.take(path);
