// The media store from the page: saving new files under fresh UUID names,
// rewriting article files, and the addresses through which the page loads
// store files (asset URLs) and hands them to the PDF reader (pdffile URLs).
// Every write is followed by the eager copy into the backup media mirror.

import { convertFileSrc, fetchLocal, invoke, paths } from "../platform";
import { newId } from "../storage/repositories/common";
import { mirrorMediaFileEager } from "./mediaMirror";
import { isAbsoluteFilePath, normalizeMediaRef } from "./mediaRef";

let appDataDir: Promise<string> | null = null;
/** The folder once the host has answered, for callers that cannot wait. */
let appDataDirKnown: string | null = null;

/** The application-data folder, asked of the host once per page load. */
export function appDataDirCached(): Promise<string> {
  if (!appDataDir) {
    const asked = paths.appDataDir();
    appDataDir = asked;
    asked.then(
      (dir) => {
        if (appDataDir === asked) appDataDirKnown = dir;
      },
      // A failed answer is not kept: the next caller asks again.
      () => {
        if (appDataDir === asked) appDataDir = null;
      },
    );
  }
  return appDataDir;
}

function newMediaPath(folder: string, extension: string): string {
  return `${folder}/${newId()}.${extension}`;
}

/** Saves base64 bytes (or a whole data URL) as a new file; returns its media path. */
export async function saveMediaBase64(
  b64: string,
  extension = "png",
  folder = "images",
): Promise<string> {
  const subpath = newMediaPath(folder, extension);
  await invoke("save_media_file", { subpath, b64 });
  await mirrorMediaFileEager(subpath);
  return subpath;
}

/**
 * Copies a file the user chose into the store without mirroring it: a
 * working copy that its importer reads and then replaces with what it keeps
 * (through `writeTextFile`, which mirrors). The host copies whatever the
 * path leads to, a link in a chosen folder included, as for a PDF.
 */
export async function copyFileForImport(
  src: string,
  folder: string,
  extension: string,
): Promise<string> {
  const destSubpath = newMediaPath(folder, extension);
  await invoke("copy_file", { src, destSubpath });
  return destSubpath;
}

/** Copies a file the user chose into the store; returns its media path. */
export async function importFileToMedia(
  src: string,
  folder: string,
  extension: string,
): Promise<string> {
  const destSubpath = await copyFileForImport(src, folder, extension);
  await mirrorMediaFileEager(destSubpath);
  return destSubpath;
}

/** Rewrites a store file with new text (an article after marks were removed). */
export async function writeTextFile(subpath: string, content: string): Promise<void> {
  await (await writeTextFileFirst(subpath, content)).mirrored;
}

/**
 * Writes a store file and answers once it is written; its copy into the
 * backup mirror follows (`mirrored`), for a caller that needs only the file
 * in the store to go on (an article revision to relink) and waits for the
 * copy after that.
 */
async function writeTextFileFirst(
  subpath: string,
  content: string,
): Promise<{ mirrored: Promise<void> }> {
  await invoke("save_text_file", { subpath, content });
  return { mirrored: mirrorMediaFileEager(subpath) };
}

/** A new article file, answered as soon as it is written; the mirror copy follows (`mirrored`). */
export async function writeArticleHtml(
  html: string,
): Promise<{ path: string; mirrored: Promise<void> }> {
  const path = newMediaPath("articles", "html");
  const { mirrored } = await writeTextFileFirst(path, html);
  return { path, mirrored };
}

async function saveNewText(subpath: string, content: string): Promise<string> {
  await writeTextFile(subpath, content);
  return subpath;
}

export function saveArticleHtml(html: string): Promise<string> {
  return startArticleSave(html).written;
}

/**
 * Starts writing a new article file and returns its media path at once, so a
 * caller can go on while the host writes; the path may be stored only once
 * `written` has resolved.
 */
export function startArticleSave(html: string): { path: string; written: Promise<string> } {
  const path = newMediaPath("articles", "html");
  return { path, written: saveNewText(path, html) };
}

const MARKDOWN_EXTENSIONS = new Set(["md", "markdown", "txt"]);

/** The extension md, markdown or txt (lower-cased); anything else becomes md. */
export function markdownExtension(extension: string): string {
  const lower = extension.toLowerCase();
  return MARKDOWN_EXTENSIONS.has(lower) ? lower : "md";
}

export function saveMarkdownText(text: string, extension = "md"): Promise<string> {
  return saveNewText(newMediaPath("markdown", markdownExtension(extension)), text);
}

function safeMediaPath(ref: string): string {
  const path = normalizeMediaRef(ref);
  if (path === null) throw new Error("Unsafe media path");
  return path;
}

const assetUrlIn = (dir: string, path: string) => convertFileSrc(paths.join(dir, "media", path));

/** The absolute path of a store file; throws "Unsafe media path" for anything else. */
export async function storeFilePath(ref: string): Promise<string> {
  const path = safeMediaPath(ref);
  return paths.join(await appDataDirCached(), "media", path);
}

/** The asset URL of a store file; throws "Unsafe media path" for anything else. */
export async function mediaAssetUrl(ref: string): Promise<string> {
  const path = safeMediaPath(ref);
  return assetUrlIn(await appDataDirCached(), path);
}

/**
 * `mediaAssetUrl` for callers that must answer at once (the Markdown
 * renderer): null until `appDataDirCached()` has resolved; throws "Unsafe
 * media path" like the asynchronous form.
 */
export function mediaAssetUrlSync(ref: string): string | null {
  const path = safeMediaPath(ref);
  return appDataDirKnown === null ? null : assetUrlIn(appDataDirKnown, path);
}

/** An absolute path's own asset URL, or the store file's for anything else. */
export function fileOrMediaAssetUrl(pathOrRef: string): Promise<string> {
  if (isAbsoluteFilePath(pathOrRef)) return Promise.resolve(convertFileSrc(pathOrRef));
  return mediaAssetUrl(pathOrRef);
}

async function readStoreText(ref: string, what: string): Promise<string> {
  const response = await fetchLocal(await mediaAssetUrl(ref));
  if (!response.ok) throw new Error(`read ${what} file failed: ${response.status}`);
  return response.text();
}

export function readArticleFile(ref: string): Promise<string> {
  return readStoreText(ref, "article");
}

export function readMarkdownFile(ref: string): Promise<string> {
  return readStoreText(ref, "markdown");
}

/** The pdffile address of an absolute path, or of a media path ("rel:" + path). */
export function pdffileUrl(pathOrMediaPath: string): string {
  const p = isAbsoluteFilePath(pathOrMediaPath) ? pathOrMediaPath : `rel:${pathOrMediaPath}`;
  return `pdffile://localhost/?p=${encodeURIComponent(p)}`;
}
