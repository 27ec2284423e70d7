// Pictures on the clipboard in a paste. The web view hands a picture copied
// by another program only to the asynchronous clipboard; the paste event
// itself then carries nothing.

import { imageTypeExtension } from "./fileExtensions";

/** Files on the clipboard: its file list, else its file items. */
export function clipboardFiles(data: DataTransfer): File[] {
  const files = Array.from(data.files);
  if (files.length > 0) return files;
  return Array.from(data.items)
    .filter((item) => item.kind === "file")
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null);
}

/**
 * A paste event that carries nothing readable: the web view hands a picture
 * copied by another program only to the asynchronous clipboard, with its
 * bytes as they were copied.
 */
export function pasteCarriesNothing(data: DataTransfer): boolean {
  return data.types.length === 0 && data.files.length === 0;
}

export async function clipboardImages(): Promise<File[]> {
  if (!navigator.clipboard?.read) return [];
  const files: File[] = [];
  for (const item of await navigator.clipboard.read()) {
    const type = item.types.find((t) => t.startsWith("image/"));
    if (!type) continue;
    const blob = await item.getType(type);
    files.push(new File([blob], `image.${imageTypeExtension(type)}`, { type }));
  }
  return files;
}
