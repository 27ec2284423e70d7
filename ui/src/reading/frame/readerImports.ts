// Bringing one file into the collection as a source: PDF and image files are
// copied into the media store, Markdown is read and saved as a copy, video
// and audio stay where they are. The single-file dialog is shared by all.

import { fileOrMediaAssetUrl, importFileToMedia, saveMarkdownText } from "../../media/mediaStore";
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

export async function importPdf(path: string): Promise<ImportedSource> {
  const stored = await importFileToMedia(path, "pdfs", "pdf");
  return { source: await insertSource({ type: "pdf", title: fileNameOf(path), path: stored }) };
}

export async function importImage(path: string): Promise<ImportedSource> {
  const ext = fileExtensionOf(path);
  if (!IMAGE_EXTENSIONS.includes(ext)) throw new Error(UNSUPPORTED_IMAGE_TEXT);
  const stored = await importFileToMedia(path, "images", ext);
  return { source: await insertSource({ type: "image", title: fileNameOf(path), path: stored }) };
}

export async function importMarkdown(path: string): Promise<ImportedSource> {
  const response = await fetchLocal(await fileOrMediaAssetUrl(path));
  if (!response.ok) throw new Error(`read markdown file failed: ${response.status}`);
  const stored = await saveMarkdownText(await response.text(), fileExtensionOf(path));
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
