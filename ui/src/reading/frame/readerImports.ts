// Bringing one file into the collection as a source: PDF, image and
// Markdown files are copied into the media store (then read there), video
// and audio stay where they are. A file that is not what its extension says
// (a ".pdf" without a PDF header, an empty Markdown file) is refused here,
// with a text that says so, rather than failing later when it is opened.
// The single-file dialog is shared by all.

import {
  copyFileForImport,
  importFileToMedia,
  markdownExtension,
  pdffileUrl,
  readMarkdownFile,
  writeTextFile,
} from "../../media/mediaStore";
import { dialog, fetchLocal } from "../../platform";
import { insertSource } from "../../storage/repositories/sources";
import type { ImportedSource } from "./readerTypes";
import { fileExtensionOf, fileNameOf, markdownTitleOf } from "./sourcePaths";

export type PathImporter = (absolutePath: string) => Promise<ImportedSource>;

export const IMAGE_EXTENSIONS: readonly string[] = [
  "png",
  "jpg",
  "jpeg",
  "jpe",
  "jfif",
  "webp",
  "gif",
  "bmp",
  "avif",
  "ico",
  "svg",
];

export const UNSUPPORTED_IMAGE_TEXT =
  "Unsupported image format. V1 supports PNG, JPG/JPEG, WebP, GIF, BMP, AVIF, ICO and SVG.";

/** Video and audio files are played from where they are. */
export function importInPlace(type: "video" | "audio"): PathImporter {
  return async (path) => ({
    source: await insertSource({ type, title: fileNameOf(path), path }),
  });
}

// A PDF's header may follow up to 1 KiB of leading bytes.
const PDF_HEADER_WINDOW = 1024;

export const notAPdfText = (name: string) =>
  `“${name}” is not a PDF file: it has no PDF header. Nothing was imported.`;
export const emptyMarkdownText = (name: string) =>
  `“${name}” is empty: there is no text to import. Nothing was imported.`;

async function hasPdfHeader(mediaPath: string): Promise<boolean> {
  const response = await fetchLocal(pdffileUrl(mediaPath), {
    Range: `bytes=0-${PDF_HEADER_WINDOW - 1}`,
  });
  if (!response.ok) return false;
  const head = new Uint8Array(await response.arrayBuffer()).subarray(0, PDF_HEADER_WINDOW);
  return new TextDecoder("latin1").decode(head).includes("%PDF-");
}

/**
 * Checked on the store's own copy, which exists however the file was
 * reached (a link in a chosen folder included); a refused copy is left to
 * the unused-media cleanup.
 */
export async function importPdf(path: string): Promise<ImportedSource> {
  const stored = await importFileToMedia(path, "pdfs", "pdf");
  if (!(await hasPdfHeader(stored))) throw new Error(notAPdfText(fileNameOf(path)));
  return { source: await insertSource({ type: "pdf", title: fileNameOf(path), path: stored }) };
}

export async function importImage(path: string): Promise<ImportedSource> {
  const ext = fileExtensionOf(path);
  if (!IMAGE_EXTENSIONS.includes(ext)) throw new Error(UNSUPPORTED_IMAGE_TEXT);
  const stored = await importFileToMedia(path, "images", ext);
  return { source: await insertSource({ type: "image", title: fileNameOf(path), path: stored }) };
}

export async function importMarkdown(path: string): Promise<ImportedSource> {
  // Copied first and read from the store, like every imported file, so a
  // link in a chosen folder imports as its PDF neighbour does.
  const stored = await copyFileForImport(
    path,
    "markdown",
    markdownExtension(fileExtensionOf(path)),
  );
  const text = await readMarkdownFile(stored);
  if (text.trim() === "") throw new Error(emptyMarkdownText(fileNameOf(path)));
  await writeTextFile(stored, text);
  return {
    source: await insertSource({
      type: "markdown",
      title: markdownTitleOf(path),
      path: stored,
      meta: '{"format":"markdown"}',
    }),
  };
}

/** The dialog for one file (not a folder) with one filter; a cancel or a list gives null. */
export function importThroughDialog(
  filterName: string,
  extensions: readonly string[],
  importPath: PathImporter,
): () => Promise<ImportedSource | null> {
  return async () => {
    const chosen = await dialog.open({
      multiple: false,
      directory: false,
      filters: [{ name: filterName, extensions: [...extensions] }],
    });
    return typeof chosen === "string" ? importPath(chosen) : null;
  };
}
