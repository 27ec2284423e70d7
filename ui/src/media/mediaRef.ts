// How the page reads a media reference ("media:images/a.png" in text, or the
// bare "images/a.png" in path columns) as a media path inside the store. The
// page's reading is stricter about dots and trailing separators than the
// host's (which the reference scan uses) and keeps "://" and a second
// "media/" prefix; see media-ref-cases.json for where the two differ.

const DRIVE_PATH = /^[A-Za-z]:[/\\]/;

/** An absolute file path: a leading "/", or a drive letter, ":" and a separator. */
export function isAbsoluteFilePath(path: string): boolean {
  return path.startsWith("/") || DRIVE_PATH.test(path);
}

/** The media path named by a reference, with "/" separators; null when it is not one. */
export function normalizeMediaRef(ref: string): string | null {
  let rest = ref.trim();
  if (rest.startsWith("media:") || rest.startsWith("media/")) rest = rest.slice(6);
  if (rest === "" || rest.includes("\0") || isAbsoluteFilePath(rest)) return null;
  const parts = rest.split(/[/\\]+/);
  if (parts.some((p) => p === "" || p === "." || p === "..")) return null;
  return parts.join("/");
}
