// What the PDF reader suggests when a document fails to open. Only a PDF
// read where it lies has an original path to check; an imported PDF is the
// program's own copy in the media store, and the original no longer matters.

import { isAbsoluteFilePath } from "../../media/mediaRef";

export function pdfOpenFailureHint(path: string): string {
  return isAbsoluteFilePath(path)
    ? "Check that the file still exists at the original path."
    : "The program's own copy of this PDF could not be read: it may be damaged or missing. Restore it from a backup or import the PDF again.";
}
