// Which image sources in Markdown name a file of the media store.

/**
 * The media path of an image source "media:<p>" (or of a bare p), or null
 * when p is unsafe: empty, holding NUL, absolute, with a drive letter, or
 * with an empty, "." or ".." segment.
 */
export function mediaPathFromMarkdownSrc(src: string): string | null {
  const p = src.startsWith("media:") ? src.slice("media:".length) : src;
  if (p === "" || p.includes("\0") || p.startsWith("/") || /^[A-Za-z]:/.test(p)) return null;
  const segments = p.split(/[/\\]/);
  if (segments.some((s) => s === "" || s === "." || s === "..")) return null;
  return segments.join("/");
}
