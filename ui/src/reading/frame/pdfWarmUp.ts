// A collection that holds a PDF is likely to show one: once the first screen
// is painted and the page has gone idle, the PDF reader's code (pdf.js with
// it) and the worker's thread load, so that the first PDF opened does not
// wait for them. A collection without PDFs loads neither.

import { dbSelect } from "../../storage/connection";
import { warmPdfWorkerThread } from "../pdf/pdfWorkerThread";
import { loadPdfReader } from "./articleReaderLoaders";

export async function warmPdfReaderIfUsed(): Promise<void> {
  const rows = await dbSelect<{ one: number }>(
    "SELECT 1 AS one FROM sources WHERE type = 'pdf' LIMIT 1",
  );
  if (rows.length === 0) return;
  warmPdfWorkerThread();
  await loadPdfReader();
}
